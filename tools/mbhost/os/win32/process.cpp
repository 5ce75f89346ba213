#include "os/process.h"

#include "os/win32/win32_text.h"

// Winsock must come before windows.h.
#include <winsock2.h>

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace mbhost {

bool StartProcess(std::string& error)
{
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

std::string IsoLocalTime()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    TIME_ZONE_INFORMATION zone{};
    DWORD kind = GetTimeZoneInformation(&zone);
    long bias = zone.Bias + (kind == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : 0); // minutes behind UTC
    long ahead = -bias;
    char text[48];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03u%c%02ld:%02ld", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, ahead < 0 ? '-' : '+',
                  (ahead < 0 ? -ahead : ahead) / 60, (ahead < 0 ? -ahead : ahead) % 60);
    return text;
}

// The driver's debugger lines go to OutputDebugStringW, not to standard error.
void StderrMute::Begin() { }

void StderrMute::End() { }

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
