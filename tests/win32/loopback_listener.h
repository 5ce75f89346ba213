// The host's side of a loopback test: its own Winsock reference and a station
// listening on a port the system chose. Call from SetUp under
// ASSERT_NO_FATAL_FAILURE, so that a failed step stops the set-up.
#ifndef MBRTU_TESTS_WIN32_LOOPBACK_LISTENER_H
#define MBRTU_TESTS_WIN32_LOOPBACK_LISTENER_H

#include <gtest/gtest.h>

#include <winsock2.h>

#include <cstdint>

namespace test {

// `port` in host order.
inline void ListenOnLoopback(SOCKET& listener, uint16_t& port)
{
    WSADATA data;
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(listener, INVALID_SOCKET);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
    int len = sizeof(sa);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    port = ntohs(sa.sin_port);
    ASSERT_EQ(::listen(listener, 1), 0);
}

// Closes the listener unless the test already did, and drops the reference.
inline void StopListening(SOCKET listener)
{
    if (listener != INVALID_SOCKET) {
        ::closesocket(listener);
    }
    ::WSACleanup();
}

} // namespace test

#endif
