/*
 * Turns the outcome of one request into timed writes appended to a Plan. Two clocks run through
 * it: from, when the station can turn to its next answer, and line_free_us, when the wire can take
 * another frame. Schedule receives both for each answer, and busy_until_us carries the station's
 * clock over to its next request.
 */
#include "turnaround.h"

#include <algorithm>

#include "hex.h"

namespace mbsim {
namespace {

// How the answer leaves, for the log: "after 400 ms, twice".
std::string HowSent(const Answer& a)
{
    std::string how;
    auto add = [&](const std::string& part) { how += (how.empty() ? "" : ", ") + part; };
    if (a.delay_ms)
        add("after " + std::to_string(a.delay_ms) + " ms");
    if (a.gap_ms)
        add(std::to_string(a.gap_ms) + " ms between bytes");
    if (a.stall_ms)
        add(std::to_string(a.stall_ms) + " ms of silence after half");
    // Negative means sent once; 0 is a repeat without a pause, logged as plain "twice".
    if (a.repeat_ms >= 0)
        add("twice" + (a.repeat_ms ? ", again " + std::to_string(a.repeat_ms) + " ms after it" : std::string()));
    return how.empty() ? "" : "  (" + how + ")";
}

} // namespace

int64_t PlanOutcome(const Outcome& out, Station* station, const Timing& timing, int64_t end_us, int64_t line_free_us,
                    Plan& plan)
{
    // Noise keeps its own time: it does not wait for any station.
    for (const Stray& stray : out.strays)
        plan.strays.push_back({end_us + stray.after_ms * int64_t{1000}, stray.bytes, "stray " + Hex(stray.bytes)});
    // A request that ends at 1000 while the station is busy until 5000 is worked on from 5000.
    int64_t from = station ? std::max(end_us, station->busy_until_us) : end_us;
    for (const Answer& a : out.send) {
        std::vector<TimedWrite> writes;
        const int64_t done = Schedule(a, timing, from, line_free_us, writes);
        if (writes.empty())
            continue;
        // Taken now because writes may be moved into the plan before the flush time needs it.
        const int64_t starts = writes.front().due_us;
        if (a.lost) {
            // The station was busy sending it; the line stayed free.
            plan.frames.push_back({{starts, {}, "-- lost " + Hex(a.bytes) + "  (the answer never reaches the wire)"}});
        } else {
            writes.front().log = "tx " + Hex(a.bytes) + HowSent(a);
            plan.frames.push_back(std::move(writes));
            line_free_us = done;
        }
        if (station) {
            station->busy_until_us = done;
            if (a.flush)
                station->flush_until_us = starts;
        }
        from = done;
    }
    return line_free_us;
}

} // namespace mbsim
