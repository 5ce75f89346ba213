#pragma once
// The simulator's loop: reads the master's bytes, cuts them into frames, lets
// the bus answer, and writes the answers when they are due. A pty or serial
// line has one master; a TCP listener serves every client that connects, in
// turn, each answered on its own connection.
#include <signal.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bus.h"
#include "control.h"
#include "framer.h"
#include "line_settings.h"
#include "options.h"
#include "schedule.h"
#include "transport.h"

namespace mbsim {

class Simulator {
public:
    // `stop` is set by a signal handler; the loop ends when it is. Commands
    // from `control`, when there is one, are served between frames.
    Simulator(const Options& options, Bus& bus, Line& line, const volatile sig_atomic_t& stop,
              ControlChannel* control = nullptr);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Serves the line until a stop; 0 on a normal stop, 1 when the line fails.
    int Run();

private:
    // One master's end: the line itself, or one TCP client.
    struct Peer {
        Peer(int descriptor, int client_number, int64_t gap_us) : fd(descriptor), number(client_number), framer(gap_us)
        {
        }
        int fd;
        int number; // TCP clients from 1, for the log; 0 for the pty or serial line
        Framer framer;
        std::deque<TimedWrite> queue;
        std::vector<TimedWrite> strays; // foreign bytes not yet due, by due time
        long echoes = 0;
        bool gone = false; // a TCP client that left; removed after the round
        // --strict-line: the master's settings when its last bytes came, and
        // whether they are other than the bus's.
        LineSettings sent;
        bool other_settings = false;
    };

    void Log(const Peer* peer, const std::string& text);
    // --strict-line: looks up the settings the master set on the pty.
    void CheckSettings(Peer& peer);
    void Handle(Peer& peer, const std::vector<FramerEvent>& events, int64_t now);
    void Serve(Peer& peer, const FramerEvent& frame, int64_t now);
    // Local echo: the bytes go back now, ahead of any answer not yet started.
    void Echo(Peer& peer, std::vector<uint8_t> bytes, int64_t now);
    // Queues a write that is due now between two frames, never inside one.
    void InsertNow(Peer& peer, TimedWrite write);
    // With --chatter: a foreign byte to every master when its time has come.
    void Chatter(int64_t now);
    // A stray fault's bytes to the master whose request they follow, when due.
    void Strays(Peer& peer, int64_t now);
    // Writes what is due; false on a fatal line error.
    bool Flush(Peer& peer, int64_t now);
    // False when the line failed for good (a serial device unplugged).
    bool Read(Peer& peer);
    void Accept();
    void Disconnect(Peer& peer);
    void RemoveGone();
    bool Idle() const; // nothing waits to be written
    // Sleeps until a byte arrives, something is due, or a signal.
    bool Wait();

    static constexpr size_t kMaxQueued = 4096;
    static constexpr size_t kMaxClients = 64;

    const Options& o_;
    Bus& bus_;
    Line& line_;
    const volatile sig_atomic_t& stop_;
    ControlChannel* control_;
    LineSettings bus_line_; // the bus's own, from the options
    Timing timing_;
    std::vector<std::unique_ptr<Peer>> peers_;
    int clients_ = 0;       // TCP clients so far
    int64_t line_free_ = 0; // in the run's time
    int64_t start_ = 0;
    int64_t next_step_ = -1;    // the next timed animation step, in the run's time
    int64_t next_chatter_ = -1; // the next foreign byte (--chatter), on the clock
    long handled_ = 0;
};

} // namespace mbsim
