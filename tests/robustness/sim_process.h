// A running mbsim, started with the given options: where it listens, how to
// stop it, and the statistics it prints at the end (--stats).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace robust {

struct SimStation {
    uint32_t requests = 0;
    uint32_t answers = 0;
    uint32_t exceptions = 0;
    uint32_t faulted = 0;
    uint32_t broadcasts = 0;
    uint32_t crcErrors = 0;
};

struct SimStats {
    std::map<uint32_t, SimStation> stations;
    uint32_t frames = 0;
    uint32_t badCrc = 0;
    bool complete = false; // the bus line was found
};

// The columns of the --stats table; false for any other text.
bool ParseSimStats(const std::string& text, SimStats& out);

class SimProcess {
public:
    // Starts `mbsim args...` and reads its first line; false with a message.
    // With `stderrFile` its standard error (--verbose) goes to that file.
    bool Start(const std::string& program, const std::vector<std::string>& args, std::string& error,
               const std::string& stderrFile = "");
    ~SimProcess();

    // "/dev/pts/N" on a pty, "HOST:PORT" on TCP, the device with --serial.
    const std::string& Where() const { return where_; }
    // With mbsim --control - among the options: sends one command on its
    // standard input and reads the answer's lines up to "ok" (false, with
    // the answer, on "error: ..." or when none comes).
    bool Ask(const std::string& command, std::string& answer);
    // SIGTERM, a bounded wait for the exit (then SIGKILL), the rest of stdout.
    // Returns the exit code, or -1 when it had to be killed.
    int Stop(std::string& output);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    std::string pending_; // read from stdout, not yet taken
    std::string where_;
};

} // namespace robust
