/*
 * Stands in for a host port by consuming a script and logging the traffic. Queue calls append
 * steps to script_, Read takes from its front, and the four port operations append to events in
 * call order. Writes, Count and BracketFlags filter that one log, so it must stay complete and
 * ordered. A test either queues its answers beforehand or lets onWrite queue them while a Write is
 * being handled.
 */
#include "support/fake_port.h"

#include "support/reference_crc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace test {

FakePort::FakePort() : PortShell(77) { }

void FakePort::QueueBytes(const Bytes& bytes)
{
    // Read recognises a bare result by its empty byte run, so an empty answer has to become a
    // result of 0.
    if (bytes.empty()) {
        QueueResult(0);
        return;
    }
    script_.push_back({bytes, 0});
}

void FakePort::QueueResult(int32_t result)
{
    script_.push_back({{}, result});
}

void FakePort::QueueFrame(const Bytes& withoutCrc)
{
    QueueBytes(WithCrc(withoutCrc));
}

std::vector<Bytes> FakePort::Writes() const
{
    std::vector<Bytes> out;
    for (const PortEvent& e : events) {
        if (e.kind == PortEvent::Write) {
            out.push_back(e.bytes);
        }
    }
    return out;
}

int FakePort::Count(PortEvent::Kind kind) const
{
    int n = 0;
    for (const PortEvent& e : events) {
        n += e.kind == kind ? 1 : 0;
    }
    return n;
}

std::vector<int32_t> FakePort::BracketFlags() const
{
    std::vector<int32_t> out;
    for (const PortEvent& e : events) {
        if (e.kind == PortEvent::SetExchange) {
            out.push_back(e.arg);
        }
    }
    return out;
}

int32_t FakePort::PreExchange(int32_t zero)
{
    events.push_back({PortEvent::PreExchange, zero, 0, false, false, {}});
    return 0;
}

int32_t FakePort::SetExchange(int32_t flag)
{
    events.push_back({PortEvent::SetExchange, flag, 0, false, false, {}});
    return 0;
}

int32_t FakePort::Read(ConnSection* conn, uint8_t* bytes, int32_t length)
{
    PortEvent e{PortEvent::Read, length, 0, IsRecordConn(conn), conn == nullptr, {}};
    if (!script_.empty()) {
        Step& step = script_.front();
        if (step.bytes.empty()) {
            e.result = step.result;
            script_.pop_front();
        } else {
            // A length of zero or less serves nothing and leaves the step in place.
            const size_t n = length <= 0 ? 0 : std::min(static_cast<size_t>(length), step.bytes.size());
            std::memcpy(bytes, step.bytes.data(), n);
            e.bytes.assign(step.bytes.begin(), step.bytes.begin() + static_cast<long>(n));
            // The unserved tail stays at the front: a 5-byte step asked for 3 and then 8 gives 3,
            // then 2.
            step.bytes.erase(step.bytes.begin(), step.bytes.begin() + static_cast<long>(n));
            e.result = static_cast<int32_t>(n);
            if (step.bytes.empty()) {
                script_.pop_front();
            }
        }
    }
    events.push_back(e);
    return e.result;
}

int32_t FakePort::Write(ConnSection* conn, const uint8_t* bytes, int32_t length)
{
    int32_t accepted = length;
    if (writeLimit >= 0 && accepted > writeLimit) {
        accepted = writeLimit;
    }
    Bytes written(bytes, bytes + (length > 0 ? length : 0));
    // The event keeps the bytes offered, even where writeLimit accepted fewer; result holds the
    // accepted count.
    events.push_back({PortEvent::Write, length, accepted, IsRecordConn(conn), conn == nullptr, written});
    // Runs after the event is logged, so the callback's Count already includes this Write. A
    // shortened Write does not trigger it.
    if (accepted == length && onWrite) {
        onWrite(*this, written);
    }
    return accepted;
}

uint16_t ReferenceCrc(const Bytes& bytes)
{
    return ReferenceCrc(bytes.data(), bytes.size());
}

Bytes WithCrc(Bytes frame)
{
    const uint16_t crc = ReferenceCrc(frame);
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

std::string Hex(const Bytes& bytes)
{
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Four characters hold the longest piece, a space, two digits and the terminator.
        std::snprintf(buf, sizeof(buf), i == 0 ? "%02X" : " %02X", bytes[i]);
        out += buf;
    }
    return out;
}

} // namespace test
