/*
 * Simulates the master's end of a serial line on the fake tick. Write spends the frame's time on
 * the clock and hands the frame to onRequest, whose handler can call Deliver with bytes due later.
 * Read, Pending and Discard first add the chatter due by then, and pick bytes by comparing arrival
 * times with the clock.
 */
#include "line.h"

#include "support/fake_platform/fake_platform.h"

#include <algorithm>

namespace model {

Clock::Clock(uint32_t startTick) : lastTick_(startTick)
{
    platform::fake::Get().tick = startTick;
}

int64_t Clock::Now()
{
    const uint32_t tick = platform::fake::Get().tick;
    // The unsigned difference survives a tick wrap: from 0xFFFFFFF0 to 0x10 it is 32. A full turn
    // of the tick between two calls would go uncounted.
    now_ += static_cast<uint32_t>(tick - lastTick_);
    lastTick_ = tick;
    return now_;
}

void Clock::AdvanceTo(int64_t t)
{
    const int64_t now = Now();
    if (t > now) {
        lastTick_ = static_cast<uint32_t>(lastTick_ + static_cast<uint32_t>(t - now));
        platform::fake::Get().tick = lastTick_;
        now_ = t;
    }
}

Line::Line(Clock& clock, int64_t timeoutMs) : PortShell(77), clock_(clock), timeoutMs_(timeoutMs) { }

void Line::Chatter(int64_t from, int64_t everyMs, uint8_t byte)
{
    chatterEvery_ = everyMs;
    nextChatter_ = from;
    chatterByte_ = byte;
}

void Line::ChatterUpTo(int64_t t)
{
    while (chatterEvery_ > 0 && nextChatter_ <= t) {
        Deliver(nextChatter_, chatterByte_, false);
        nextChatter_ += chatterEvery_;
    }
}

void Line::Deliver(int64_t at, uint8_t byte, bool answer)
{
    if (answer && at + kCharMs > freeAt_) {
        freeAt_ = at + kCharMs;
    }
    // A byte due at the same moment as others goes behind them. The readers stop at the first byte
    // that is too late, so they depend on this order.
    auto later =
        std::upper_bound(bytes_.begin(), bytes_.end(), at, [](int64_t t, const Arrival& a) { return t < a.at; });
    bytes_.insert(later, Arrival{at, byte});
}

int32_t Line::Discard()
{
    const int64_t now = clock_.Now();
    ChatterUpTo(now);
    int32_t dropped = 0;
    while (!bytes_.empty() && bytes_.front().at <= now) {
        bytes_.pop_front();
        ++dropped;
    }
    return dropped;
}

int32_t Line::Pending()
{
    const int64_t now = clock_.Now();
    ChatterUpTo(now);
    int32_t n = 0;
    for (const Arrival& a : bytes_) {
        if (a.at > now) {
            break;
        }
        ++n;
    }
    return n;
}

// As a port with a total timeout: the bytes asked for once they are in, or
// what came within the timeout.
int32_t Line::Read(ConnSection*, uint8_t* bytes, int32_t length)
{
    if (length <= 0) {
        return 0;
    }
    const int64_t deadline = clock_.Now() + timeoutMs_;
    ChatterUpTo(deadline);
    int32_t ready = 0;
    while (ready < length && static_cast<size_t>(ready) < bytes_.size() &&
           bytes_[static_cast<size_t>(ready)].at <= deadline) {
        ++ready;
    }
    // With a 100 ms timeout and bytes due at 60, 61 and 62, a read of 3 begun at 50 ends at 62,
    // while a read of 4 returns 3 bytes at 150.
    clock_.AdvanceTo(ready == length ? bytes_[static_cast<size_t>(ready - 1)].at : deadline);
    for (int32_t i = 0; i < ready; ++i) {
        bytes[i] = bytes_.front().byte;
        bytes_.pop_front();
    }
    return ready;
}

int32_t Line::Write(ConnSection*, const uint8_t* bytes, int32_t length)
{
    // The clock moves first, so the handler sees the end of the frame: 8 bytes begun at 100 give
    // 108.
    clock_.AdvanceTo(clock_.Now() + length * kCharMs);
    if (onRequest) {
        onRequest(Bytes(bytes, bytes + length), clock_.Now(), writes_);
    }
    ++writes_;
    return length;
}

} // namespace model
