// A scripted host port for unit tests. Writes are recorded; Reads are served
// from a script of steps, each either a run of bytes that arrives before the
// port's timeout or a bare result (0: timed out, negative: error). A Read never
// crosses from one step into the next, so a step shorter than the Read is a
// short answer. With the script empty a Read returns 0.
#ifndef MBRTU_TESTS_SUPPORT_FAKE_PORT_H
#define MBRTU_TESTS_SUPPORT_FAKE_PORT_H

#include "mbrtu/host_abi.h"
#include "support/port_shell.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace test {

using Bytes = std::vector<uint8_t>;

struct PortEvent {
    enum Kind {
        PreExchange,
        SetExchange,
        Read,
        Write
    } kind;
    int32_t arg; // PreExchange/SetExchange flag, Read length asked, Write length
    int32_t result;
    bool connIsRecord; // conn was the record's ConnSection (false: null or other)
    bool connIsNull;
    Bytes bytes; // bytes written, or bytes served
};

class FakePort : public PortShell<FakePort> {
public:
    FakePort();

    // Script.
    void QueueBytes(const Bytes& bytes);
    void QueueResult(int32_t result);
    // Queues an answer with its CRC appended (computed independently of the driver).
    void QueueFrame(const Bytes& withoutCrc);
    // Drops every step not yet served, as a purge empties a line.
    void ClearScript() { script_.clear(); }
    // Called after every successful Write; may queue answers.
    std::function<void(FakePort&, const Bytes& written)> onWrite;
    // Write accepts at most this many bytes (negative: all).
    int32_t writeLimit = -1;

    // Records.
    std::vector<PortEvent> events;
    std::vector<Bytes> Writes() const;
    int Count(PortEvent::Kind kind) const;
    std::vector<int32_t> BracketFlags() const; // SetExchange flags, in order
    size_t ScriptLeft() const { return script_.size(); }

private:
    friend class PortShell<FakePort>;
    struct Step {
        Bytes bytes;
        int32_t result; // used when bytes is empty
    };
    int32_t PreExchange(int32_t zero);
    int32_t SetExchange(int32_t flag);
    int32_t Read(ConnSection* conn, uint8_t* bytes, int32_t length);
    int32_t Write(ConnSection* conn, const uint8_t* bytes, int32_t length);

    std::deque<Step> script_;
};

// CRC-16/MODBUS computed bit by bit, independently of the driver's tables.
uint16_t ReferenceCrc(const Bytes& bytes);
// The frame with its two CRC bytes, low byte of the CRC register first.
Bytes WithCrc(Bytes frame);
std::string Hex(const Bytes& bytes);

} // namespace test

#endif
