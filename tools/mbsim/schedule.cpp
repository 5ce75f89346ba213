#include "schedule.h"

#include <algorithm>

namespace mbsim {

int64_t CharMicros(const Timing& t)
{
    return static_cast<int64_t>(t.bits_per_char) * 1000000 / t.baud;
}

int64_t FrameGapMicros(const Timing& t)
{
    return t.baud > 19200 ? 1750 : CharMicros(t) * 7 / 2;
}

bool HalfDuplex(const Timing& t)
{
    return t.pace && t.half_duplex;
}

int64_t RequestEnd(const Timing& t, size_t request_bytes, int64_t now_us, int64_t line_free_us)
{
    if (!HalfDuplex(t))
        return now_us;
    const int64_t start = std::max(now_us, line_free_us + FrameGapMicros(t));
    return start + static_cast<int64_t>(request_bytes) * CharMicros(t);
}

namespace {

// One frame's writes from `at`, the start of its first byte's character;
// returns when the line is free again.
int64_t ScheduleFrame(const Answer& answer, const Timing& t, int64_t at, std::vector<TimedWrite>& out)
{
    // A byte is whole at the end of its character; the line is free after the last.
    const int64_t arrival = HalfDuplex(t) ? CharMicros(t) : 0;
    at += arrival;
    const int64_t per_byte = (t.pace ? CharMicros(t) : 0) + answer.gap_ms * int64_t{1000};
    // A stall splits the answer after its first half.
    const size_t half = answer.stall_ms > 0 ? answer.bytes.size() / 2 : 0;
    const int64_t stall = answer.stall_ms * int64_t{1000};
    const size_t first = out.size();
    if (per_byte == 0) {
        if (half == 0) {
            out.push_back({at, answer.bytes});
            return at;
        }
        out.push_back({at, std::vector<uint8_t>(answer.bytes.begin(), answer.bytes.begin() + half)});
        out.push_back({at + stall, std::vector<uint8_t>(answer.bytes.begin() + half, answer.bytes.end())});
        out.back().continues = true;
        return at + stall;
    }
    for (size_t i = 0; i < answer.bytes.size(); ++i) {
        out.push_back({at, {answer.bytes[i]}});
        out.back().continues = out.size() > first + 1;
        at += i + 1 < answer.bytes.size() ? per_byte : (t.pace ? CharMicros(t) : 0);
        if (half > 0 && i + 1 == half)
            at += stall;
    }
    return at - arrival;
}

} // namespace

int64_t Schedule(const Answer& answer, const Timing& t, int64_t now_us, int64_t line_free_us,
                 std::vector<TimedWrite>& out)
{
    if (answer.bytes.empty())
        return line_free_us;
    const int64_t at =
        std::max(now_us + (t.pace ? FrameGapMicros(t) : 0), line_free_us) + answer.delay_ms * int64_t{1000};
    const size_t first = out.size();
    int64_t line_free = ScheduleFrame(answer, t, at, out);
    if (answer.repeat_ms < 0)
        return line_free;
    // The same frame again, as a repeater sends it: after a frame gap on a
    // paced line; unpaced and at once, in the same write, so that no reader
    // ever sees the first without the second.
    const int64_t repeat_us = answer.repeat_ms * int64_t{1000};
    const bool joined = !t.pace && answer.gap_ms == 0 && answer.stall_ms == 0 && repeat_us == 0;
    if (joined) {
        std::vector<uint8_t>& bytes = out[first].bytes;
        bytes.insert(bytes.end(), answer.bytes.begin(), answer.bytes.end());
        return line_free;
    }
    Answer again = answer;
    again.stall_ms = 0;
    return ScheduleFrame(again, t, line_free + (t.pace ? FrameGapMicros(t) : 0) + repeat_us, out);
}

} // namespace mbsim
