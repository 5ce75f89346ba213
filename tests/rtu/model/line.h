// The wire of the model run, on the fake platform's clock: a master's host
// port whose Write takes one millisecond a byte and whose Read waits for its
// bytes until the port timeout, and the bytes on their way to the master,
// each with the moment it arrives. Nothing sleeps: every wait moves the
// fake clock.
#ifndef MBRTU_TESTS_RTU_MODEL_LINE_H
#define MBRTU_TESTS_RTU_MODEL_LINE_H

#include "support/fake_port.h"
#include "support/port_shell.h"

#include <cstdint>
#include <deque>
#include <functional>

namespace model {

using test::Bytes;

constexpr int64_t kCharMs = 1; // one byte on the line, about 9600 baud

// The fake clock as a 64-bit count of milliseconds since the run began, so
// that the model's own times never wrap while the driver's 32-bit tick does.
class Clock {
public:
    explicit Clock(uint32_t startTick);
    int64_t Now();
    void AdvanceTo(int64_t t);

private:
    uint32_t lastTick_;
    int64_t now_ = 0;
};

class Line : public test::PortShell<Line> {
public:
    Line(Clock& clock, int64_t timeoutMs);

    // Called with each request frame the master wrote, as the line took its
    // last byte, and the number of the write (from 0).
    std::function<void(const Bytes& frame, int64_t at, int64_t write)> onRequest;

    // Bytes toward the master; the line keeps them in the order they arrive.
    // A station's answer marks the line busy until its last byte.
    void Deliver(int64_t at, uint8_t byte, bool answer = true);
    // When the answers on their way have all arrived: a station starts its
    // answer no earlier, as a bus carries one sender at a time.
    int64_t FreeAt() const { return freeAt_; }
    // Other traffic: a foreign byte every everyMs from `from` on, for ever.
    void Chatter(int64_t from, int64_t everyMs, uint8_t byte);
    // What has arrived and not been read is dropped (the driver's input purge).
    int32_t Discard();
    // How many bytes have arrived and not been read.
    int32_t Pending();

    int64_t Writes() const { return writes_; }

private:
    friend class test::PortShell<Line>;
    struct Arrival {
        int64_t at;
        uint8_t byte;
    };
    int32_t PreExchange(int32_t) { return 1; }
    int32_t SetExchange(int32_t) { return 1; }
    int32_t Read(ConnSection* conn, uint8_t* bytes, int32_t length);
    int32_t Write(ConnSection* conn, const uint8_t* bytes, int32_t length);

    Clock& clock_;
    int64_t timeoutMs_;
    int64_t writes_ = 0;
    // Chatter bytes are put on the line as the clock reaches them.
    void ChatterUpTo(int64_t t);

    std::deque<Arrival> bytes_;
    int64_t freeAt_ = 0;
    int64_t chatterEvery_ = 0;
    int64_t nextChatter_ = 0;
    uint8_t chatterByte_ = 0;
};

} // namespace model

#endif
