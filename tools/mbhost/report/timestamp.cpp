/*
 * Formats a wall-clock moment as local text. ToLocalTime breaks it into fields, and Date and Clock
 * format those for the three public forms, which therefore agree digit for digit.
 */
#include "report/timestamp.h"

#include "os/process.h"

#include <cstdio>
#include <cstdlib>

namespace mbhost {
namespace {

std::string Date(const LocalTime& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
    return text;
}

std::string Clock(const TimeOfDay& c)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", c.hour, c.minute, c.second, c.millisecond);
    return text;
}

} // namespace

std::string IsoTime(WallTime at)
{
    LocalTime t = ToLocalTime(at);
    // The sign is printed separately, so the division works on the magnitude: -330 minutes gives 5
    // and 30, hence "-05:30".
    int offset = std::abs(t.utcOffsetMinutes);
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", t.utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return Date(t) + "T" + Clock(t.clock) + zone;
}

std::string ClockText(WallTime at)
{
    return Clock(ToLocalTime(at).clock);
}

std::string DateTimeText(WallTime at)
{
    LocalTime t = ToLocalTime(at);
    return Date(t) + " " + Clock(t.clock);
}

} // namespace mbhost
