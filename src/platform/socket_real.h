// The real socket calls of the target system (posix/socket.cpp or
// win32/socket.cpp), shared by that system's seam and the fake backend.
#ifndef MBRTU_PLATFORM_SOCKET_REAL_H
#define MBRTU_PLATFORM_SOCKET_REAL_H

#include "platform/platform.h"

namespace platform::real {

int32_t SocketTcp();
int32_t SetNonBlocking(int32_t sock, bool nonBlocking);
int32_t Connect(int32_t sock, const SockAddrIn* peer, int32_t length);
int32_t SelectWritable(int32_t sock, int32_t seconds, int32_t microseconds);
int32_t GetSocketError(int32_t sock, int32_t* error);
int32_t CloseSocket(int32_t sock);
int32_t SetKeepAlive(int32_t sock);
uint16_t Htons(uint16_t value);
uint16_t AddressFamilyInet();
int32_t LastErrno();

} // namespace platform::real

#endif
