// Win32 time: the system's sleep and millisecond tick.
#include "platform/win32/windows_api.h"

namespace platform {

void Sleep(uint32_t ms)
{
    ::Sleep(SleepLength(ms)); // never INFINITE
}

uint32_t GetTickCount()
{
    return ::GetTickCount();
}

} // namespace platform
