#include "os/port_io.h"

// Winsock must come before windows.h.
#include <winsock2.h>

#include <windows.h>

namespace mbhost {
namespace {

HANDLE HandleOf(int handle)
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle));
}
SOCKET SocketOf(int handle)
{
    return static_cast<SOCKET>(static_cast<uint32_t>(handle));
}

// Waits until the socket is readable (or writable) or the deadline; false on timeout.
bool WaitFor(SOCKET s, bool forWrite, Deadline deadline)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    int ms = RemainingMs(deadline);
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    return select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr, &wait) > 0;
}

int32_t ReadSocket(SOCKET s, uint8_t* bytes, int32_t length, int32_t timeoutMs, bool& broken)
{
    int32_t got = 0;
    Deadline deadline = DeadlineIn(timeoutMs);
    while (got < length && WaitFor(s, false, deadline)) {
        int n = recv(s, reinterpret_cast<char*>(bytes) + got, length - got, 0);
        if (n > 0) {
            got += n;
        } else if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
            broken = true;
            break;
        }
    }
    return got;
}

int32_t WriteSocket(SOCKET s, const uint8_t* bytes, int32_t length, int32_t timeoutMs, bool& broken)
{
    int32_t sent = 0;
    Deadline deadline = DeadlineIn(timeoutMs);
    while (sent < length && WaitFor(s, true, deadline)) {
        int n = send(s, reinterpret_cast<const char*>(bytes) + sent, length - sent, 0);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
            broken = true;
            break;
        }
    }
    return sent;
}

} // namespace

// A serial read or write ends by the port's COMMTIMEOUTS (the asked bytes or
// the total timeout, set when the port was opened); a socket waits with select.
int32_t PeekBytes(int handle, bool socket, uint8_t* bytes, int32_t length)
{
    if (!socket || length <= 0) {
        return 0;
    }
    // Only what FIONREAD says is waiting is peeked, so the peek never blocks.
    u_long waiting = 0;
    SOCKET s = SocketOf(handle);
    if (ioctlsocket(s, FIONREAD, &waiting) != 0 || waiting == 0) {
        return 0;
    }
    int n = recv(s, reinterpret_cast<char*>(bytes), length, MSG_PEEK);
    return n > 0 ? n : 0;
}

int32_t ReadBytes(int handle, bool socket, uint8_t* bytes, int32_t length, int32_t timeoutMs, bool& broken)
{
    broken = false;
    if (socket) {
        return ReadSocket(SocketOf(handle), bytes, length, timeoutMs, broken);
    }
    DWORD got = 0;
    if (!ReadFile(HandleOf(handle), bytes, static_cast<DWORD>(length), &got, nullptr)) {
        broken = true;
    }
    return static_cast<int32_t>(got);
}

int32_t WriteBytes(int handle, bool socket, const uint8_t* bytes, int32_t length, int32_t timeoutMs, bool& broken)
{
    broken = false;
    if (socket) {
        return WriteSocket(SocketOf(handle), bytes, length, timeoutMs, broken);
    }
    // One call: the port's write timeout bounds it; what it managed is the answer.
    DWORD sent = 0;
    if (!WriteFile(HandleOf(handle), bytes, static_cast<DWORD>(length), &sent, nullptr)) {
        broken = true;
    }
    return static_cast<int32_t>(sent);
}

} // namespace mbhost
