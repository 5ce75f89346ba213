/*
 * Turns the bus's counters into a printable table, one row per station under a heading, with a
 * closing line for the bus as a whole. Rows share one buffer, so each is appended to the result
 * before the next overwrites it.
 */
#include "stats.h"

#include <cstdio>

namespace mbsim {

std::string StatsText(const Bus& bus)
{
    char line[160];
    // New columns go after crc_errors: readers take the first seven numbers.
    std::snprintf(line, sizeof line, "%7s %9s %9s %10s %8s %10s %10s %6s %8s\n", "station", "requests", "answers",
                  "exceptions", "faulted", "broadcasts", "crc_errors", "busy", "dropped");
    std::string text = line;
    for (const auto& entry : bus.Stations()) {
        const StationCounters& c = entry.second->counters;
        std::snprintf(line, sizeof line, "%7u %9u %9u %10u %8u %10u %10u %6s %8u\n", entry.first, c.requests, c.answers,
                      c.exceptions, c.faulted, c.broadcasts, c.crc_errors, BusyName(entry.second->busy), c.dropped);
        text += line;
    }
    const BusCounters& b = bus.Counters();
    std::snprintf(line, sizeof line, "bus: frames %u, bad CRC %u, garbage bytes %u, for other stations %u", b.frames,
                  b.crc_errors, b.garbage_bytes, b.other_stations);
    text += line;
    // Appended only when it is not zero, which is why the line's newline waits until the return.
    if (b.other_settings) {
        std::snprintf(line, sizeof line, ", at other line settings %u", b.other_settings);
        text += line;
    }
    return text + "\n";
}

} // namespace mbsim
