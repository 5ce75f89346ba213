// What differs per OS around the commands: process start-up, whether the
// output can redraw in place, and the wall clock of the trace.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace mbhost {

// POSIX: a peer that closes its end fails the port's Write instead of
// ending us, and a standard stream that was closed gets the null device, so
// that no device opened later takes its number (messages meant for stderr
// must never reach a serial line). Windows: Winsock started for the whole
// run, as the HMI runtime does. Both: Ctrl-C, SIGTERM and a hang-up
// (SIGHUP; Windows: Ctrl-Break) ask the run to stop (StopRequested).
bool StartProcess(std::string& error);

// Standard output was closed when mbhost started: its results would be lost.
bool StandardOutputClosed();

// A stop was asked for: the poll loops end after their cycle and a chain
// before its next command, so that every link is closed and every serial
// line gets its settings back. A second one ends the process at once.
bool StopRequested();
// The signal that asked for the stop (SIGINT, SIGTERM, SIGHUP...), or 0.
int StopSignal();
// "SIGTERM", "Ctrl-C (SIGINT)": the stop's cause in words.
std::string StopSignalName(int signal);

// true when `out` is a terminal that takes the escape sequences of the live table.
bool IsLiveTerminal(std::FILE* out);

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

TimeOfDay LocalTimeOfDay();

// A moment in the local time zone, with the zone's offset from UTC then.
struct LocalTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    TimeOfDay clock;
    int utcOffsetMinutes = 0;
};

LocalTime ToLocalTime(std::chrono::system_clock::time_point at);

// The driver's debugger lines ("ReadRegs error"), which it writes to the C
// runtime's standard error on POSIX, led to `sink` line by line from Begin
// to End instead. Windows sends them to the debugger, never to the
// terminal: there Begin and End do nothing.
class DebugOutputCapture {
public:
    using Sink = std::function<void(const std::string& line)>;
    explicit DebugOutputCapture(Sink sink);
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    void Begin();
    void End(); // each whole line written since Begin goes to the sink

    // What the capture's stream was given (its write function).
    void Take(const char* bytes, std::size_t n) { pending_.append(bytes, n); }

private:
    Sink sink_;
    std::FILE* stream_ = nullptr;
    std::FILE* saved_ = nullptr;
    std::string pending_;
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
