// Winsock behind the seam (the seam forwards here, so that the fake backend
// can reuse the real calls).
//
// Start-up: the host normally starts Winsock. When it has not, the first
// socket call fails with WSANOTINITIALISED; then one WSAStartup is made and
// the call tried once more. That reference is kept until the process ends:
// WSACleanup may not run in DllMain, and a cleanup on some close could stop
// Winsock under sockets of other links or of the host.
//
// errno: the driver prints the C runtime's errno, as the seam says; Winsock
// reports its own errors through WSAGetLastError, not errno. SelectWritable
// therefore sets errno itself: 0 after a timeout, Winsock's error after a
// failure, so that the line it leads to tells of that wait.
#include "platform/socket_real.h"
#include "platform/win32/windows_api.h"

#include <mstcpip.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace real {

namespace {

// As socket() makes it (overlapped), but not inherited by the processes the
// host starts, as POSIX sockets are close-on-exec.
SOCKET NewTcpSocket()
{
    return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

} // namespace

int32_t SocketTcp()
{
    SOCKET s = NewTcpSocket();
    if (s == INVALID_SOCKET && ::WSAGetLastError() == WSANOTINITIALISED) {
        WSADATA data;
        if (::WSAStartup(MAKEWORD(2, 2), &data) == 0) {
            s = NewTcpSocket();
        }
    }
    return s == INVALID_SOCKET ? kInvalidSocket : win32::FromSocket(s);
}

int32_t SetNonBlocking(int32_t sock, bool nonBlocking)
{
    u_long mode = nonBlocking ? 1 : 0;
    return ::ioctlsocket(win32::ToSocket(sock), FIONBIO, &mode) == 0 ? 0 : -1;
}

int32_t Connect(int32_t sock, const SockAddrIn* peer, int32_t length)
{
    sockaddr_in sa{};
    static_assert(sizeof(sa) == sizeof(SockAddrIn), "sockaddr_in size");
    std::memcpy(&sa, peer, sizeof(sa));
    sa.sin_family = AF_INET;
    return ::connect(win32::ToSocket(sock), reinterpret_cast<const sockaddr*>(&sa), length);
}

// One socket always fits an fd_set on Winsock (a counted array, not a bitmap
// indexed by the socket's number), and Winsock ignores the descriptor count.
// Winsock shows a failed non-blocking connect (a refusal) in the exception set
// alone: watched too, it ends the wait at once, as POSIX shows it writable.
int32_t SelectWritable(int32_t sock, int32_t seconds, int32_t microseconds)
{
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(win32::ToSocket(sock), &writable);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(win32::ToSocket(sock), &failed);
    timeval timeout{};
    if (seconds >= 0 && microseconds >= 0) {
        timeout.tv_sec = seconds;
        timeout.tv_usec = microseconds;
    }
    errno = 0;
    const int r = ::select(0, nullptr, &writable, &failed, &timeout);
    if (r == SOCKET_ERROR) {
        errno = ::WSAGetLastError();
    }
    return r;
}

int32_t GetSocketError(int32_t sock, int32_t* error)
{
    int value = *error;
    int len = sizeof(value);
    const int r = ::getsockopt(win32::ToSocket(sock), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&value), &len);
    if (r == 0) {
        *error = value;
    }
    return r;
}

int32_t CloseSocket(int32_t sock)
{
    return ::closesocket(win32::ToSocket(sock));
}

// Winsock sets the idle time and the interval; it probes ten times.
int32_t SetKeepAlive(int32_t sock)
{
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = kKeepAliveIdleMs;
    values.keepaliveinterval = kKeepAliveIntervalMs;
    DWORD returned = 0;
    return ::WSAIoctl(win32::ToSocket(sock), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
                      nullptr) == 0
               ? 0
               : -1;
}

uint16_t Htons(uint16_t value)
{
    return ::htons(value);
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
