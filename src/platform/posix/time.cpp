// POSIX time: CLOCK_MONOTONIC milliseconds and an EINTR-safe sleep.
#include "platform/platform.h"

#include <cerrno>
#include <ctime>

namespace platform {

void Sleep(uint32_t ms)
{
    const uint32_t length = SleepLength(ms); // as long as on Win32
    timespec left{static_cast<time_t>(length / 1000), static_cast<long>(length % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) { }
}

// Only the low 32 bits of the milliseconds are kept, so 32-bit arithmetic gives
// the same tick without the 64-bit divide an i386 build calls out for.
uint32_t GetTickCount()
{
    timespec now; // a failed read is tick 0, as a zeroed time would give
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return 0;
    }
    return static_cast<uint32_t>(now.tv_sec) * 1000u + static_cast<uint32_t>(now.tv_nsec) / 1000000u;
}

} // namespace platform
