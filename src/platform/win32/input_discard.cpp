// Win32: the handle is a Winsock socket when getsockopt(SO_TYPE) accepts it
// (when the host never started Winsock the call simply fails), else a comm
// HANDLE. FIONREAD alone does not tell: Wine answers it on a COM port too.
#include "platform/win32/windows_api.h"

namespace platform {

namespace {

bool IsSocket(SOCKET sock)
{
    int type = 0;
    int length = sizeof(type);
    return ::getsockopt(sock, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0;
}

// Reads only what FIONREAD says is there, so that a blocking socket never waits.
int32_t DrainSocket(SOCKET sock, u_long pending)
{
    char scratch[512];
    int32_t dropped = 0;
    while (pending > 0 && dropped < kDiscardLimit) {
        const int want = pending < sizeof scratch ? static_cast<int>(pending) : static_cast<int>(sizeof scratch);
        const int n = ::recv(sock, scratch, want, 0);
        if (n <= 0) {
            return n == 0 ? dropped : -1;
        }
        dropped += n;
        if (::ioctlsocket(sock, FIONREAD, &pending) != 0) {
            return -1;
        }
    }
    return dropped;
}

// A comm port's input queue is purged only when it holds something.
int32_t PurgeCommInput(HANDLE handle)
{
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(handle, &errors, &status)) {
        return -1;
    }
    if (status.cbInQue == 0) {
        return 0;
    }
    return ::PurgeComm(handle, PURGE_RXCLEAR) ? static_cast<int32_t>(status.cbInQue) : -1;
}

} // namespace

int32_t PendingInput(int32_t handle)
{
    const SOCKET sock = win32::ToSocket(handle);
    if (IsSocket(sock)) {
        u_long pending = 0;
        return ::ioctlsocket(sock, FIONREAD, &pending) == 0 ? static_cast<int32_t>(pending) : -1;
    }
    DWORD errors = 0;
    COMSTAT status{};
    return ::ClearCommError(win32::ToHandle(handle), &errors, &status) ? static_cast<int32_t>(status.cbInQue) : -1;
}

int32_t DiscardInput(int32_t handle)
{
    const SOCKET sock = win32::ToSocket(handle);
    if (IsSocket(sock)) {
        u_long pending = 0;
        return ::ioctlsocket(sock, FIONREAD, &pending) == 0 ? DrainSocket(sock, pending) : -1;
    }
    return PurgeCommInput(win32::ToHandle(handle));
}

} // namespace platform
