/*
 * Reads or writes up to a given length on a descriptor, with one deadline for the whole call.
 * ReadBytes and WriteBytes loop over partial transfers, waiting in WaitFor each time, and return
 * the bytes moved, which may be fewer than asked.
 */
#include "port_io.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace mbhost {
namespace {

// Waits for `events` until the deadline; false on timeout or error.
bool WaitFor(int fd, short events, Deadline deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        // After EINTR the wait resumes with only the time that is left, so signals cannot stretch
        // it.
        int r = poll(&p, 1, RemainingMs(deadline));
        if (r > 0) {
            // A hang-up or error counts as ready, and the read or write that follows finds out
            // what happened.
            return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        }
        if (r == 0 || errno != EINTR) {
            return false;
        }
    }
}

} // namespace

// A descriptor reads and writes alike whether it is a device or a socket.
int32_t ReadBytes(int fd, bool, uint8_t* bytes, int32_t length, int32_t timeoutMs, bool& broken)
{
    int32_t got = 0;
    broken = false;
    Deadline deadline = DeadlineIn(timeoutMs);
    while (got < length && WaitFor(fd, POLLIN, deadline)) {
        ssize_t n = read(fd, bytes + got, static_cast<size_t>(length - got));
        if (n > 0) {
            got += static_cast<int32_t>(n);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            // End of file or a real error marks the line broken; a timeout does not.
            broken = true;
            break;
        }
    }
    return got;
}

int32_t WriteBytes(int fd, bool, const uint8_t* bytes, int32_t length, int32_t timeoutMs)
{
    int32_t sent = 0;
    Deadline deadline = DeadlineIn(timeoutMs);
    while (sent < length && WaitFor(fd, POLLOUT, deadline)) {
        ssize_t n = write(fd, bytes + sent, static_cast<size_t>(length - sent));
        if (n > 0) {
            sent += static_cast<int32_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            break;
        }
    }
    return sent;
}

} // namespace mbhost
