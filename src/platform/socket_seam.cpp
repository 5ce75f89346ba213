// The socket seam: straight through to the real calls of the target system.
#include "platform/socket_real.h"

namespace platform {

int32_t SocketTcp()
{
    // The real:: qualifier keeps the call from finding this same function and recursing.
    return real::SocketTcp();
}
int32_t SetNonBlocking(int32_t sock, bool nonBlocking)
{
    return real::SetNonBlocking(sock, nonBlocking);
}
int32_t Connect(int32_t sock, const SockAddrIn* peer, int32_t length)
{
    return real::Connect(sock, peer, length);
}
int32_t SelectWritable(int32_t sock, int32_t seconds, int32_t microseconds)
{
    return real::SelectWritable(sock, seconds, microseconds);
}
int32_t GetSocketError(int32_t sock, int32_t* error)
{
    // *error is read before the query and overwritten only on success, so it must point to a set
    // value, which survives a failure.
    return real::GetSocketError(sock, error);
}
int32_t CloseSocket(int32_t sock)
{
    return real::CloseSocket(sock);
}
int32_t SetKeepAlive(int32_t sock)
{
    return real::SetKeepAlive(sock);
}
uint16_t Htons(uint16_t value)
{
    return real::Htons(value);
}
uint16_t AddressFamilyInet()
{
    return real::AddressFamilyInet();
}
int32_t LastErrno()
{
    // SelectWritable leaves errno at 0 after a timeout, so read it before another call can change
    // it.
    return real::LastErrno();
}

} // namespace platform
