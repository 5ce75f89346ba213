#include "host_port.h"

#include <cerrno>
#include <cstring>
#include <chrono>
#include <poll.h>
#include <unistd.h>

namespace mbhost {
namespace {

// The host's own bytes of the port object carry the way back to HostPort.
HostPort& Host(PortObject* port)
{
    HostPort* host = nullptr;
    std::memcpy(&host, port->HostPrivate0, sizeof host);
    return *host;
}

int DescriptorOf(PortObject* port, ConnSection* conn)
{
    return conn != nullptr ? conn->Handle : port->Handle;
}

int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` until the deadline; false on timeout or error.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        int r = poll(&p, 1, RemainingMs(deadline));
        if (r > 0) {
            return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        }
        if (r == 0 || errno != EINTR) {
            return false;
        }
    }
}

int32_t MBRTU_CALL PortRead(PortObject* port, ConnSection* conn, uint8_t* bytes, int32_t length)
{
    HostPort& host = Host(port);
    int fd = DescriptorOf(port, conn);
    int32_t got = 0;
    bool broken = false; // end of stream or a line error
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(host.timeoutMs);
    while (got < length && fd >= 0 && WaitFor(fd, POLLIN, deadline)) {
        ssize_t n = read(fd, bytes + got, static_cast<size_t>(length - got));
        if (n > 0) {
            got += static_cast<int32_t>(n);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            broken = true;
            break;
        }
    }
    if (host.trace != nullptr) {
        host.trace->Bytes(host.link, "rx", bytes, got, length);
    }
    return (broken && got == 0) ? -1 : got;
}

int32_t MBRTU_CALL PortWrite(PortObject* port, ConnSection* conn, const uint8_t* bytes,
                             int32_t length)
{
    HostPort& host = Host(port);
    int fd = DescriptorOf(port, conn);
    int32_t sent = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(host.timeoutMs);
    while (sent < length && fd >= 0 && WaitFor(fd, POLLOUT, deadline)) {
        ssize_t n = write(fd, bytes + sent, static_cast<size_t>(length - sent));
        if (n > 0) {
            sent += static_cast<int32_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            break;
        }
    }
    if (host.trace != nullptr) {
        host.trace->Bytes(host.link, "tx", bytes, sent, length);
    }
    return sent;
}

int32_t MBRTU_CALL PortPreExchange(PortObject* port, int32_t)
{
    HostPort& host = Host(port);
    if (host.trace != nullptr) {
        host.trace->Note(host.link, "-- exchange");
    }
    return 1;
}

int32_t MBRTU_CALL PortSetExchange(PortObject* port, int32_t flag)
{
    HostPort& host = Host(port);
    host.bracketOpen = flag != 0;
    if (host.trace != nullptr) {
        host.trace->Note(host.link, host.bracketOpen ? "[ bracket open" : "] bracket closed");
    }
    return 1;
}

void SetOperations(HostPort& port)
{
    HostPort* self = &port;
    std::memcpy(port.object.HostPrivate0, &self, sizeof self);
    port.object.PreExchange = PortPreExchange;
    port.object.SetExchange = PortSetExchange;
    port.object.Read = PortRead;
    port.object.Write = PortWrite;
}

} // namespace

void SetUpHostLink(HostPort& port, int fd)
{
    SetOperations(port);
    port.object.Kind = PORT_KIND_HOST_LINK;
    port.object.Handle = fd;
}

void SetUpTcpClient(HostPort& port)
{
    port.object.Kind = PORT_KIND_TCP_CLIENT;
    port.object.Handle = -1;
    port.object.FlagA = 1;
    port.object.FlagB = 1;
    SetOperations(port);
}

} // namespace mbhost
