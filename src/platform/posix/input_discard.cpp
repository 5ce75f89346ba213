// POSIX: a handle is a socket or a terminal, told apart by the descriptor
// itself; the host's port object says nothing about it.
#include "platform/platform.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>

namespace platform {

namespace {

bool IsSocket(int32_t handle)
{
    struct stat st { };
    return ::fstat(handle, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A socket has nothing to purge: what arrived is read and dropped.
int32_t DrainSocket(int32_t handle)
{
    uint8_t scratch[512];
    int32_t dropped = 0;
    while (dropped < kDiscardLimit) {
        const ssize_t n = ::recv(handle, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n > 0) {
            dropped += static_cast<int32_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // Empty (EAGAIN), closed by the peer, or failed: nothing more to drop.
            return n == 0 || errno == EAGAIN || errno == EWOULDBLOCK ? 1 : 0;
        }
    }
    return 1;
}

} // namespace

// A terminal is flushed in one call (the common case, before every send);
// only a handle that is none is asked whether it is a socket.
int32_t DiscardInput(int32_t handle)
{
    if (platform::PurgeComm(handle, PURGE_RXCLEAR) != 0) {
        return 1;
    }
    return IsSocket(handle) ? DrainSocket(handle) : 0;
}

} // namespace platform
