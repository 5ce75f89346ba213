// POSIX: a handle is a socket or a terminal, told apart by the descriptor
// itself; the host's port object says nothing about it.
#include "platform/platform.h"

#include <cerrno>
#include <sys/ioctl.h>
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
            return n == 0 || errno == EAGAIN || errno == EWOULDBLOCK ? dropped : -1;
        }
    }
    return dropped;
}

} // namespace

int32_t PendingInput(int32_t handle)
{
    int pending = 0;
    return ::ioctl(handle, FIONREAD, &pending) == 0 ? pending : -1;
}

// Asked first what the handle holds (one call, terminal or socket alike):
// the common case before every send is nothing. What is there is dropped by
// the terminal's input flush, or read from a socket, which has none.
int32_t DiscardInput(int32_t handle)
{
    int pending = 0;
    if (::ioctl(handle, FIONREAD, &pending) != 0) {
        return -1;
    }
    if (pending <= 0) {
        return 0;
    }
    if (platform::PurgeComm(handle, PURGE_RXCLEAR) != 0) {
        return pending;
    }
    return IsSocket(handle) ? DrainSocket(handle) : -1;
}

} // namespace platform
