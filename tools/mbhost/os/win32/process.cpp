#include "os/process.h"

#include "os/win32/win32_text.h"

#include <winsock2.h>
#include <windows.h>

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

} // namespace mbhost
