#pragma once
// When what a request leads to goes on the wire. A station works on one
// request at a time: its answer starts after its own turnaround, counted
// from the moment it is free (the request's end, or the end of the answer it
// still owes), and never while the line carries another frame.
#include <cstdint>
#include <vector>

#include "bus.h"
#include "schedule.h"

namespace mbsim {

struct Plan {
    // Each frame's writes, in the order they go out, the first one with its
    // log line; a lost answer is one write without bytes, at the moment it
    // would have started, for the log.
    std::vector<std::vector<TimedWrite>> frames;
    // Foreign bytes, each due at its moment; they go between frames.
    std::vector<TimedWrite> strays;
};

// Plans the outcome of a request that ended at `end_us`, on a line free from
// `line_free_us`, both in the run's time. `station` is the one that answers
// (nullptr: none, as for a broadcast); when it is free again, and until when
// it flushes, move on with its answers. Returns when the line is free again.
int64_t PlanOutcome(const Outcome& out, Station* station, const Timing& timing, int64_t end_us, int64_t line_free_us,
                    Plan& plan);

} // namespace mbsim
