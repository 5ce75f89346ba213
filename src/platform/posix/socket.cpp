// POSIX sockets behind the Winsock-shaped seam (the seam forwards here,
// so that the fake backend can reuse the real calls). poll stands in for select so
// that no descriptor number can overflow an fd_set.
#include "platform/socket_real.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace real {

// Never one of the standard descriptors: a host started without standard
// input would get 0, which the driver takes for "no socket" (and 1 or 2 would
// receive the connect lines). Close-on-exec: a program the host starts keeps
// no link open.
int32_t SocketTcp()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd >= 0 && fd <= STDERR_FILENO) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(fd);
        fd = moved;
    }
    return fd < 0 ? kInvalidSocket : fd;
}

int32_t SetNonBlocking(int32_t sock, bool nonBlocking)
{
    const int flags = ::fcntl(sock, F_GETFL, 0);
    if (flags < 0) {
        return -1;
    }
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(sock, F_SETFL, wanted) == 0 ? 0 : -1;
}

int32_t Connect(int32_t sock, const SockAddrIn* peer, int32_t length)
{
    sockaddr_in sa{};
    static_assert(sizeof(sa) == sizeof(SockAddrIn), "sockaddr_in size");
    std::memcpy(&sa, peer, sizeof(sa));
    sa.sin_family = AF_INET;
    return ::connect(sock, reinterpret_cast<const sockaddr*>(&sa), static_cast<socklen_t>(length));
}

int32_t SelectWritable(int32_t sock, int32_t seconds, int32_t microseconds)
{
    pollfd pfd{sock, POLLOUT, 0};
    const long long ms = static_cast<long long>(seconds) * 1000 + microseconds / 1000;
    const int timeout = ms < 0 ? 0 : (ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms));
    // errno then tells of this wait alone: 0 after a timeout, which sets none.
    int r;
    do {
        errno = 0;
        r = ::poll(&pfd, 1, timeout);
    } while (r < 0 && errno == EINTR);
    return r;
}

int32_t GetSocketError(int32_t sock, int32_t* error)
{
    int value = *error;
    socklen_t len = sizeof(value);
    const int r = ::getsockopt(sock, SOL_SOCKET, SO_ERROR, &value, &len);
    if (r == 0) {
        *error = value;
    }
    return r;
}

int32_t CloseSocket(int32_t sock)
{
    return ::close(sock);
}

int32_t SetKeepAlive(int32_t sock)
{
    const int on = 1;
    int failed = ::setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
#if defined(TCP_KEEPIDLE) && defined(TCP_KEEPINTVL) && defined(TCP_KEEPCNT)
    const int idle = static_cast<int>(kKeepAliveIdleMs / 1000);
    const int interval = static_cast<int>(kKeepAliveIntervalMs / 1000);
    const int probes = static_cast<int>(kKeepAliveProbes);
    failed |= ::setsockopt(sock, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    failed |= ::setsockopt(sock, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    failed |= ::setsockopt(sock, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
#endif
#ifdef TCP_USER_TIMEOUT
    // Requests go out all the time: keepalive probes only an idle line.
    const unsigned dead = kKeepAliveDeadMs;
    failed |= ::setsockopt(sock, IPPROTO_TCP, TCP_USER_TIMEOUT, &dead, sizeof dead);
#endif
    return failed == 0 ? 0 : -1;
}

uint16_t Htons(uint16_t value)
{
    return htons(value);
}

uint16_t AddressFamilyInet()
{
    return AF_INET;
}

int32_t LastErrno()
{
    return errno;
}

} // namespace real
} // namespace platform
