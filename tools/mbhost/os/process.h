// What differs per OS around the commands: process start-up, whether the
// output can redraw in place, and the wall clock of the trace.
#pragma once

#include <cstdio>
#include <string>

namespace mbhost {

// POSIX: a peer that closes its end fails the port's Write instead of
// ending us. Windows: Winsock started for the whole run, as the HMI runtime does.
bool StartProcess(std::string& error);

// true when `out` is a terminal that takes the escape sequences of the live table.
bool IsLiveTerminal(std::FILE* out);

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

TimeOfDay LocalTimeOfDay();

} // namespace mbhost
