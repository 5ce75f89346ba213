#include "os/port_io.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mbhost {
namespace {

// The time of one call, started by its first wait: bytes already waiting, or
// room already free, cost one system call and no clock.
class CallTime {
public:
    explicit CallTime(int32_t timeoutMs) : timeoutMs_(timeoutMs > 0 ? timeoutMs : 0) { }

    // Waits for `events` until the time runs out; false on timeout or error.
    bool WaitFor(int fd, short events)
    {
        int ms = timeoutMs_;
        if (started_) {
            ms = RemainingMs(deadline_);
        } else {
            deadline_ = DeadlineIn(timeoutMs_);
            started_ = true;
        }
        for (;;) {
            pollfd p{fd, events, 0};
            int r = poll(&p, 1, ms);
            if (r > 0) {
                hungUp_ = (p.revents & (POLLHUP | POLLERR)) != 0;
                return (p.revents & (events | POLLHUP | POLLERR)) != 0;
            }
            if (r == 0 || errno != EINTR) {
                return false;
            }
            ms = RemainingMs(deadline_);
        }
    }

    // The last wait saw the other end hang up or an error on the line.
    bool HungUp() const { return hungUp_; }

private:
    int32_t timeoutMs_;
    bool started_ = false;
    bool hungUp_ = false;
    Deadline deadline_{};
};

// Neither call blocks: a socket is asked not to (the driver's own socket is a
// blocking one); a device is opened non-blocking and raw with VMIN and VTIME
// 0, so that it reads 0 bytes when it has none.
ssize_t ReadNow(int fd, bool socket, uint8_t* bytes, int32_t length)
{
    size_t n = static_cast<size_t>(length);
    return socket ? recv(fd, bytes, n, MSG_DONTWAIT) : read(fd, bytes, n);
}

ssize_t WriteNow(int fd, bool socket, const uint8_t* bytes, int32_t length)
{
    size_t n = static_cast<size_t>(length);
    return socket ? send(fd, bytes, n, MSG_DONTWAIT) : write(fd, bytes, n);
}

bool WouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

} // namespace

int32_t ReadBytes(int fd, bool socket, uint8_t* bytes, int32_t length, int32_t timeoutMs, bool& broken)
{
    int32_t got = 0;
    broken = false;
    CallTime time(timeoutMs);
    bool readable = false; // the last wait found something to read
    while (got < length) {
        ssize_t n = ReadNow(fd, socket, bytes + got, length - got);
        if (n > 0) {
            got += static_cast<int32_t>(n);
            readable = false;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // 0 from a socket is the end of the stream; from a device only when
        // the wait saw a hang-up (a purge can empty a line found readable).
        bool nothingYet = n < 0 ? WouldBlock() : !(socket || (readable && time.HungUp()));
        if (!nothingYet) {
            broken = true;
            break;
        }
        readable = time.WaitFor(fd, POLLIN);
        if (!readable) {
            break;
        }
    }
    return got;
}

int32_t PeekBytes(int fd, bool socket, uint8_t* bytes, int32_t length)
{
    if (!socket || length <= 0) {
        return 0;
    }
    ssize_t n = recv(fd, bytes, static_cast<size_t>(length), MSG_PEEK | MSG_DONTWAIT);
    return n > 0 ? static_cast<int32_t>(n) : 0;
}

int32_t WriteBytes(int fd, bool socket, const uint8_t* bytes, int32_t length, int32_t timeoutMs, bool& broken)
{
    int32_t sent = 0;
    broken = false;
    CallTime time(timeoutMs);
    while (sent < length) {
        ssize_t n = WriteNow(fd, socket, bytes + sent, length - sent);
        if (n > 0) {
            sent += static_cast<int32_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && !WouldBlock()) {
            broken = true;
            break;
        } else if (!time.WaitFor(fd, POLLOUT)) {
            break;
        }
    }
    return sent;
}

} // namespace mbhost
