/*
 * Resolves a host name to an IPv4 address, opens a TCP connection within a time limit and closes
 * it again, all through Winsock, which must have been started before. Sockets leave here as int
 * handles, with -1 for a failed connect, and SocketOf turns them back. Failures are worded in the
 * error argument.
 */
#include "os/tcp_socket.h"

#include "os/win32/win32_text.h"

#include <winsock2.h>
#include <ws2tcpip.h>

// After Winsock, whose types it uses.
#include <mstcpip.h>

namespace mbhost {
namespace {

// The step through uint32_t stops sign extension: on 64-bit Windows an int of -2 becomes
// 0xFFFFFFFE, not 0xFFFFFFFFFFFFFFFE.
SOCKET SocketOf(int handle)
{
    return static_cast<SOCKET>(static_cast<uint32_t>(handle));
}

} // namespace

bool ResolveHost(const std::string& host, uint32_t& ipv4, std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        error = "cannot resolve '" + host + "': " + SystemMessage(static_cast<uint32_t>(rc));
        return false;
    }
    // The cast holds because the hints ask for AF_INET only; the first address is taken and stays
    // in network byte order.
    ipv4 = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

int ConnectTcp(const TcpEndpoint& peer, int32_t timeoutMs, const std::string& text, std::string& error)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        error = "cannot create a socket: " + SystemMessage(static_cast<uint32_t>(WSAGetLastError()));
        return -1;
    }
    u_long nonBlocking = 1;
    // Non-blocking mode lets connect return at once, so that select can bound the wait; the socket
    // keeps this mode afterwards.
    ioctlsocket(s, FIONBIO, &nonBlocking);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(peer.port);
    addr.sin_addr.s_addr = peer.ipv4;
    int err = 0;
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        err = WSAGetLastError();
    }
    if (err == WSAEWOULDBLOCK) {
        // Winsock shows a refused connect in the exception set, not the write set.
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        // 1500 ms becomes 1 s and 500000 us.
        timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        if (select(0, nullptr, &writable, &failed, &wait) <= 0) {
            err = WSAETIMEDOUT;
        } else {
            int len = sizeof err;
            // Overwrites WSAEWOULDBLOCK with the outcome of the connect, which is 0 when it
            // succeeded.
            getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
        }
    }
    if (err != 0) {
        error = "cannot connect to " + text + ": " + SystemMessage(static_cast<uint32_t>(err));
        closesocket(s);
        return -1;
    }
    BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    tcp_keepalive keepAlive{};
    keepAlive.onoff = 1;
    keepAlive.keepalivetime = KeepAlive::kIdleS * 1000;
    keepAlive.keepaliveinterval = KeepAlive::kIntervalS * 1000;
    DWORD returned = 0;
    WSAIoctl(s, SIO_KEEPALIVE_VALS, &keepAlive, sizeof keepAlive, nullptr, 0, &returned, nullptr, nullptr);
    return static_cast<int>(s);
}

void CloseTcp(int socket)
{
    closesocket(SocketOf(socket));
}

} // namespace mbhost
