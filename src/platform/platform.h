// The platform seam: every operating-system service the driver uses.
//
// Nothing outside src/platform touches the OS. Each backend (posix/, win32/,
// and the unit tests' fake in tests/support/fake_platform) implements every
// function below; the backend is chosen at link time, never through a mutable
// global. The driver keeps no state here: a backend may keep OS state only
// (the fake keeps its records for tests).
//
// Contracts:
// - Sleep(ms) blocks the calling thread for ms milliseconds (0: returns), at
//   most kLongestSleepMs: 0xFFFFFFFF, which Win32 takes for "forever", waits
//   as long as 0xFFFFFFFE on every backend.
// - GetTickCount() is a millisecond tick, 32 bits, wrapping.
// - PurgeComm(handle, flags) discards pending input (PURGE_RXCLEAR) or output
//   (PURGE_TXCLEAR) of a serial handle; nonzero on success.
// - DiscardInput(handle) drops what has arrived and not been read, on a serial
//   handle in raw mode (its input purge, when the input queue holds anything) or a
//   socket (reads without waiting until nothing is left, at most kDiscardLimit
//   bytes so that a flooding peer cannot hold it); it never blocks. Returns how
//   many bytes it dropped (0 or more), or -1 when the handle is neither.
// - PendingInput(handle) tells how many bytes have arrived and not been read
//   (serial or socket alike), without reading or waiting; -1 when the handle
//   is neither.
// - GetCommState / SetCommState read and write the line settings of a serial
//   handle as a Dcb; nonzero on success. Only BaudRate is used by the driver.
// - OutputDebugStringW sends a zero-terminated UTF-16 text to the debugger.
// - SetLocaleC sets the C runtime's locale to "C" for all categories.
// - The socket calls mirror Winsock: a socket is an int32 (kInvalidSocket when
//   none), results are 0 on success, and LastErrno() is the C runtime's errno.
// - SetKeepAlive(sock) turns TCP keepalive on for a connected socket: after
//   kKeepAliveIdleMs without traffic the system probes the peer every
//   kKeepAliveIntervalMs and ends the connection after kKeepAliveProbes
//   unanswered probes; where the system has a bound for unacknowledged data
//   (TCP_USER_TIMEOUT) a request unacknowledged for kKeepAliveDeadMs ends it
//   too. A peer that lost its power (a device server, its line gone) is
//   then noticed within kKeepAliveDeadMs, about 11 s, instead of the
//   system's two hours (Windows probes ten times: about 25 s); the host's
//   next Read fails and the link is opened again.
#ifndef MBRTU_PLATFORM_PLATFORM_H
#define MBRTU_PLATFORM_PLATFORM_H

#include <cstdint>

namespace platform {

constexpr uint32_t PURGE_TXCLEAR = 0x0004;
constexpr uint32_t PURGE_RXCLEAR = 0x0008;

// Our own 28-byte line-settings record, laid out like the system's DCB.
struct Dcb {
    uint32_t DCBlength;
    uint32_t BaudRate; // offset 4
    uint32_t Flags;
    uint16_t Reserved;
    uint16_t XonLim;
    uint16_t XoffLim;
    uint8_t ByteSize;
    uint8_t Parity;
    uint8_t StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    uint16_t Reserved1;
};
static_assert(sizeof(Dcb) == 28, "Dcb size");
static_assert(__builtin_offsetof(Dcb, BaudRate) == 4, "Dcb.BaudRate offset");

constexpr uint32_t kLongestSleepMs = 0xFFFFFFFEu;

// The milliseconds a backend sleeps for a request of ms.
constexpr uint32_t SleepLength(uint32_t ms)
{
    return ms < kLongestSleepMs ? ms : kLongestSleepMs;
}

void Sleep(uint32_t ms);
uint32_t GetTickCount();

int32_t PurgeComm(int32_t handle, uint32_t flags);
constexpr int32_t kDiscardLimit = 64 * 1024;
int32_t DiscardInput(int32_t handle);
int32_t PendingInput(int32_t handle);
int32_t GetCommState(int32_t handle, Dcb* dcb);
int32_t SetCommState(int32_t handle, const Dcb* dcb);

void OutputDebugStringW(const char16_t* text);
void SetLocaleC();

// Sockets (the Ethernet variant's connect).
constexpr int32_t kInvalidSocket = -1;

struct SockAddrIn {   // 16 bytes, as sockaddr_in
    uint16_t Family;  // AF_INET
    uint16_t PortNet; // network byte order
    uint32_t Ipv4;    // network byte order, as stored by the host
    uint8_t Zero[8];
};
static_assert(sizeof(SockAddrIn) == 16, "SockAddrIn size");

int32_t SocketTcp();                                    // kInvalidSocket on failure
int32_t SetNonBlocking(int32_t sock, bool nonBlocking); // ioctlsocket(FIONBIO)
int32_t Connect(int32_t sock, const SockAddrIn* peer, int32_t length);
// Waits until sock is writable or its connect failed: >0 ready, 0 timed out,
// <0 failed. Sets errno: 0 after a timeout, the failure's error otherwise.
int32_t SelectWritable(int32_t sock, int32_t seconds, int32_t microseconds);
int32_t GetSocketError(int32_t sock, int32_t* error); // getsockopt(SO_ERROR)
int32_t CloseSocket(int32_t sock);
constexpr uint32_t kKeepAliveIdleMs = 5000;
constexpr uint32_t kKeepAliveIntervalMs = 2000;
constexpr uint32_t kKeepAliveProbes = 3;
constexpr uint32_t kKeepAliveDeadMs = kKeepAliveIdleMs + kKeepAliveProbes * kKeepAliveIntervalMs;
int32_t SetKeepAlive(int32_t sock);
uint16_t Htons(uint16_t value);
uint16_t AddressFamilyInet();
int32_t LastErrno();

} // namespace platform

#endif
