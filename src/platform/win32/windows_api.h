// The system headers for the Win32 backend, included after platform.h: the
// system defines PURGE_RXCLEAR and PURGE_TXCLEAR as macros, so the seam's own
// constants are captured first and checked against them here.
#ifndef MBRTU_PLATFORM_WIN32_WINDOWS_API_H
#define MBRTU_PLATFORM_WIN32_WINDOWS_API_H

#include "platform/platform.h"

namespace platform::win32 {
constexpr uint32_t kSeamPurgeRx = platform::PURGE_RXCLEAR;
constexpr uint32_t kSeamPurgeTx = platform::PURGE_TXCLEAR;
} // namespace platform::win32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Winsock must come before windows.h.
#include <winsock2.h>

#include <windows.h>

namespace platform::win32 {

static_assert(kSeamPurgeRx == PURGE_RXCLEAR, "the seam passes the system's purge flags");
static_assert(kSeamPurgeTx == PURGE_TXCLEAR, "the seam passes the system's purge flags");

// Handles and sockets are 32 bits on i686; the seam carries them as int32.
static_assert(sizeof(HANDLE) == sizeof(int32_t), "HANDLE is 32 bits");
static_assert(sizeof(SOCKET) == sizeof(int32_t), "SOCKET is 32 bits");

inline HANDLE ToHandle(int32_t handle)
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle));
}

inline SOCKET ToSocket(int32_t sock)
{
    return static_cast<SOCKET>(static_cast<uint32_t>(sock));
}

inline int32_t FromSocket(SOCKET sock)
{
    return static_cast<int32_t>(static_cast<uint32_t>(sock));
}

} // namespace platform::win32

#endif
