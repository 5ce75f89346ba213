#include "os/process.h"

#include "os/win32/win32_text.h"

// Winsock must come before windows.h.
#include <winsock2.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <csignal>

namespace mbhost {
namespace {

volatile std::sig_atomic_t gStop = 0;

void OnStop(int signal)
{
    if (gStop != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    gStop = signal;
    std::signal(signal, OnStop); // the C runtime resets a handler once it ran
}

struct SignalName {
    int signal;
    const char* name;
};

constexpr SignalName kSignalNames[] = {
    {SIGINT, "Ctrl-C (SIGINT)"}, {SIGTERM, "SIGTERM"}, {SIGBREAK, "Ctrl-Break (SIGBREAK)"}};

} // namespace

bool StopRequested()
{
    return gStop != 0;
}

int StopSignal()
{
    return gStop;
}

std::string StopSignalName(int signal)
{
    for (const SignalName& row : kSignalNames) {
        if (row.signal == signal) {
            return row.name;
        }
    }
    return "signal " + std::to_string(signal);
}

// No handle behind descriptor 1: nothing mbhost prints would arrive.
bool StandardOutputClosed()
{
    return _get_osfhandle(1) < 0;
}

bool StartProcess(std::string& error)
{
    std::signal(SIGINT, OnStop);
    std::signal(SIGTERM, OnStop);
    std::signal(SIGBREAK, OnStop);
    // Held until the process ends: every link may use sockets.
    WSADATA data;
    int rc = WSAStartup(MAKEWORD(2, 2), &data);
    if (rc != 0) {
        error = "cannot start Winsock: " + SystemMessage(static_cast<uint32_t>(rc));
        return false;
    }
    return true;
}

// A console redraws in place once it takes escape sequences; a pipe or a
// file, or an older console, gets plain lines.
bool IsLiveTerminal(std::FILE* out)
{
    auto console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(out)));
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) {
        return false;
    }
    return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

TimeOfDay LocalTimeOfDay()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

LocalTime ToLocalTime(std::chrono::system_clock::time_point at)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    __time64_t seconds = ms / 1000;
    tm local{};
    tm utc{};
    _localtime64_s(&local, &seconds);
    _gmtime64_s(&utc, &seconds);
    // The offset from the two calendars: days apart, then the time of day.
    int days = local.tm_year != utc.tm_year ? (local.tm_year < utc.tm_year ? -1 : 1) : (local.tm_yday - utc.tm_yday);
    LocalTime out;
    out.year = local.tm_year + 1900;
    out.month = local.tm_mon + 1;
    out.day = local.tm_mday;
    out.clock = {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms % 1000)};
    out.utcOffsetMinutes = days * 24 * 60 + (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min);
    return out;
}

DebugOutputCapture::DebugOutputCapture(Sink sink) : sink_(std::move(sink)) { }

DebugOutputCapture::~DebugOutputCapture() = default;

void DebugOutputCapture::Begin() { }

void DebugOutputCapture::End() { }

// The driver's printf and ours share the C runtime (msvcrt), so its
// descriptor 1 is ours.
bool StdoutCapture::Begin()
{
    int ends[2];
    std::fflush(stdout);
    if (saved_ >= 0 || _pipe(ends, 65536, _O_BINARY) != 0) {
        return false;
    }
    saved_ = _dup(1);
    if (saved_ < 0 || _dup2(ends[1], 1) != 0) {
        _close(ends[0]);
        _close(ends[1]);
        if (saved_ >= 0) {
            _close(saved_);
        }
        saved_ = -1;
        return false;
    }
    _close(ends[1]);
    pipe_ = ends[0];
    return true;
}

std::string StdoutCapture::End()
{
    std::string text;
    if (saved_ < 0) {
        return text;
    }
    std::fflush(stdout);
    std::clearerr(stdout);
    _dup2(saved_, 1);
    _close(saved_);
    saved_ = -1;
    char buffer[4096];
    int n = 0;
    while ((n = _read(pipe_, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    _close(pipe_);
    pipe_ = -1;
    return text;
}

} // namespace mbhost
