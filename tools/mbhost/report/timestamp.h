// When things happened, as mbhost prints it: local time with milliseconds
// for people ("12:00:01.250"), ISO 8601 with the zone's offset in JSON and
// logs ("2024-05-01T12:00:01.250+02:00").
#pragma once

#include <chrono>
#include <string>

namespace mbhost {

using WallTime = std::chrono::system_clock::time_point;

inline WallTime Now()
{
    return std::chrono::system_clock::now();
}

std::string IsoTime(WallTime at);
std::string ClockText(WallTime at);
// "2024-05-01 12:00:01.250"
std::string DateTimeText(WallTime at);

} // namespace mbhost
