/*
 * Looks up IPv4 addresses and makes TCP connections with a bounded wait. ConnectTcp starts a
 * non-blocking connect, waits for its outcome with poll, then sets the options that make a dead
 * peer show up. The socket stays non-blocking and belongs to the caller, who gives it back through
 * CloseTcp.
 */
#include "os/tcp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mbhost {

bool ResolveHost(const std::string& host, uint32_t& ipv4, std::string& error)
{
    // With AF_INET alone asked for, each result holds a sockaddr_in, which the cast below relies
    // on.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        error = "cannot resolve '" + host + "': " + gai_strerror(rc);
        return false;
    }
    // The first address is taken, already in network order, and copied out before the list is
    // freed.
    ipv4 = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

int ConnectTcp(const TcpEndpoint& peer, int32_t timeoutMs, const std::string& text, std::string& error)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) {
        error = std::string("cannot create a socket: ") + std::strerror(errno);
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Only the port is swapped: it is kept in host order, the address in network order.
    addr.sin_port = htons(peer.port);
    addr.sin_addr.s_addr = peer.ipv4;
    int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int err = rc == 0 ? 0 : errno;
    // EINPROGRESS is the normal start of a non-blocking connect, not a failure.
    if (err == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, timeoutMs) <= 0) {
            err = ETIMEDOUT;
        } else {
            socklen_t len = sizeof err;
            // Writable only means that the attempt has ended; SO_ERROR tells how, with 0 for
            // connected or a code such as ECONNREFUSED.
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        }
    }
    if (err != 0) {
        error = "cannot connect to " + text + ": " + std::strerror(err);
        close(fd);
        return -1;
    }
    int one = 1;
    // Without this, a small request could be held back until earlier data is acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    const int idle = KeepAlive::kIdleS;
    const int interval = KeepAlive::kIntervalS;
    const int probes = KeepAlive::kProbes;
    // In milliseconds, unlike the three values above: (5 + 3 * 2) * 1000 = 11000.
    const unsigned dead = KeepAlive::kDeadMs;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    // Polling keeps requests in flight, which keepalive leaves alone.
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &dead, sizeof dead);
    return fd;
}

void CloseTcp(int socket)
{
    close(socket);
}

} // namespace mbhost
