#pragma once
// When each byte of an answer goes on the wire.
#include <cstdint>
#include <string>
#include <vector>

#include "fault.h"

namespace mbsim {

struct Timing {
    bool pace = false; // one character time per byte, after the frame gap
    long baud = 9600;
    int bits_per_char = 10;
    // With pace: the request takes its own characters on the line too, after a
    // frame gap, and each answer byte arrives at the end of its character.
    bool half_duplex = false;
};

struct TimedWrite {
    int64_t due_us;
    std::vector<uint8_t> bytes;
    std::string log = {};   // logged when the first of these bytes goes out
    bool started = false;   // some of the bytes are out, the rest follow
    bool continues = false; // the rest of a frame begun by the write before: nothing comes between
};

// Microseconds of one character on the line.
int64_t CharMicros(const Timing& timing);
// The silence before an answer: 3.5 characters, 1750 us above 19200 baud.
int64_t FrameGapMicros(const Timing& timing);

// When a request of `request_bytes`, read whole at `now_us`, has ended on a
// half-duplex line that was last busy until `line_free_us`; `now_us` when the
// line is not half-duplex.
int64_t RequestEnd(const Timing& timing, size_t request_bytes, int64_t now_us, int64_t line_free_us);

// Plans the answer's writes from `now_us`, not before the line is free at
// `line_free_us`, and those of its repeat if it has one; returns when the line
// is free again.
int64_t Schedule(const Answer& answer, const Timing& timing, int64_t now_us, int64_t line_free_us,
                 std::vector<TimedWrite>& out);

} // namespace mbsim
