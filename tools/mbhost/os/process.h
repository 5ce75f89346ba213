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

// Now as ISO 8601 local time with milliseconds and the offset from UTC:
// "2024-05-01T14:03:07.250+02:00".
std::string IsoLocalTime();

// Standard error (descriptor 2) led to nowhere from Begin to End, around the
// driver's calls whose debugger lines ("ReadRegs error", on POSIX written
// there) would only bury what mbhost prints. Windows: the driver's lines go
// to the debugger, so nothing changes.
class StderrMute {
public:
    StderrMute() = default;
    StderrMute(const StderrMute&) = delete;
    StderrMute& operator=(const StderrMute&) = delete;
    ~StderrMute() { End(); }

    void Begin();
    void End();

private:
    int saved_ = -1;
};

// Standard output (descriptor 1) led into a pipe from Begin to End, so that
// what the driver prints there while it connects comes back as text instead
// of mixing into mbhost's own output. The pipe holds what one connect prints
// (a few lines; the OS buffers 64 KiB at least).
class StdoutCapture {
public:
    StdoutCapture() = default;
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    ~StdoutCapture() { End(); }

    bool Begin();
    // What was printed since Begin; standard output is as before.
    std::string End();

private:
    int saved_ = -1;
    int pipe_ = -1; // the read end
};

} // namespace mbhost
