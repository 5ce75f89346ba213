// The POSIX backend's socket seam: straight through to the real calls.
#include "platform/posix/socket_posix.h"

namespace platform {

// The posix:: qualifier matters in each of these one-line forwards: without it the name would
// resolve to this same function, which would then call itself without end.
int32_t SocketTcp() { return posix::SocketTcp(); }
int32_t SetNonBlocking(int32_t sock, bool nonBlocking) { return posix::SetNonBlocking(sock, nonBlocking); }
int32_t Connect(int32_t sock, const SockAddrIn* peer, int32_t length) { return posix::Connect(sock, peer, length); }
int32_t SelectWritable(int32_t sock, int32_t seconds, int32_t microseconds)
{
    return posix::SelectWritable(sock, seconds, microseconds);
}
// The caller's own pointer is handed on, so whatever the inner call stores there reaches the
// caller directly.
int32_t GetSocketError(int32_t sock, int32_t* error) { return posix::GetSocketError(sock, error); }
int32_t CloseSocket(int32_t sock) { return posix::CloseSocket(sock); }
uint16_t Htons(uint16_t value) { return posix::Htons(value); }
uint16_t AddressFamilyInet() { return posix::AddressFamilyInet(); }
int32_t LastErrno() { return posix::LastErrno(); }

} // namespace platform
