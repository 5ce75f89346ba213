// The Win32 backend's sockets against the real Winsock, on loopback.
#include "platform/platform.h"

#include "loopback_listener.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <cerrno>
#include <cstring>

namespace {

// The other tests here balance their own start-up: only the driver leaves
// Winsock started, so it is not started yet when this one runs.
TEST(WinsockStartup, SocketTcpStartsWinsockWhenTheHostHasNot)
{
    const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_EQ(probe, INVALID_SOCKET);
    ASSERT_EQ(::WSAGetLastError(), WSANOTINITIALISED);

    const int32_t sock = platform::SocketTcp();
    ASSERT_NE(sock, platform::kInvalidSocket);
    EXPECT_EQ(platform::CloseSocket(sock), 0);

    const int32_t again = platform::SocketTcp();
    ASSERT_NE(again, platform::kInvalidSocket) << "the driver's reference outlives its socket";
    EXPECT_EQ(platform::CloseSocket(again), 0);
}

// The host's side: its own Winsock reference and a listening socket.
class Loopback : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(test::ListenOnLoopback(listener_, port_)); }
    void TearDown() override { test::StopListening(listener_); }
    platform::SockAddrIn Peer() const
    {
        platform::SockAddrIn peer{};
        peer.Family = platform::AddressFamilyInet();
        peer.PortNet = platform::Htons(port_);
        const uint8_t loopback[4] = {127, 0, 0, 1}; // first octet lowest, as the host stores it
        std::memcpy(&peer.Ipv4, loopback, sizeof(loopback));
        return peer;
    }
    SOCKET listener_ = INVALID_SOCKET;
    uint16_t port_ = 0;
};

TEST_F(Loopback, NonBlockingConnectBecomesWritableWithNoPendingError)
{
    const int32_t sock = platform::SocketTcp();
    ASSERT_NE(sock, platform::kInvalidSocket);
    ASSERT_EQ(platform::SetNonBlocking(sock, true), 0);
    const platform::SockAddrIn peer = Peer();
    const int32_t r = platform::Connect(sock, &peer, sizeof(peer));
    if (r != 0) {
        EXPECT_EQ(::WSAGetLastError(), WSAEWOULDBLOCK);
    }
    EXPECT_GT(platform::SelectWritable(sock, 2, 500000), 0);
    int32_t error = -1;
    EXPECT_EQ(platform::GetSocketError(sock, &error), 0);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(platform::SetNonBlocking(sock, false), 0);

    // Blocking again: a byte sent arrives on the accepted side.
    const SOCKET accepted = ::accept(listener_, nullptr, nullptr);
    ASSERT_NE(accepted, INVALID_SOCKET);
    const char byte = 0x5A;
    EXPECT_EQ(::send(static_cast<SOCKET>(static_cast<uint32_t>(sock)), &byte, 1, 0), 1);
    char got = 0;
    EXPECT_EQ(::recv(accepted, &got, 1, 0), 1);
    EXPECT_EQ(got, byte);
    ::closesocket(accepted);
    EXPECT_EQ(platform::CloseSocket(sock), 0);
}

// As POSIX sockets are close-on-exec: a process the host starts gets no copy.
TEST_F(Loopback, SocketsAreNotInherited)
{
    const int32_t sock = platform::SocketTcp();
    ASSERT_NE(sock, platform::kInvalidSocket);
    DWORD flags = HANDLE_FLAG_INHERIT;
    ASSERT_TRUE(
        ::GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(static_cast<uint32_t>(sock))), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    EXPECT_EQ(platform::CloseSocket(sock), 0);
}

// Winsock reports a refused connect in the exception set alone: the wait
// watches it too, so it ends at once rather than after its whole timeout.
TEST_F(Loopback, ARefusedConnectEndsTheWaitAtOnce)
{
    ASSERT_EQ(::closesocket(listener_), 0);
    listener_ = INVALID_SOCKET;
    const int32_t sock = platform::SocketTcp();
    ASSERT_NE(sock, platform::kInvalidSocket);
    ASSERT_EQ(platform::SetNonBlocking(sock, true), 0);
    const platform::SockAddrIn peer = Peer();
    EXPECT_NE(platform::Connect(sock, &peer, sizeof(peer)), 0);
    EXPECT_GT(platform::SelectWritable(sock, 5, 0), 0);
    int32_t error = -1;
    EXPECT_EQ(platform::GetSocketError(sock, &error), 0);
    EXPECT_EQ(error, WSAECONNREFUSED);
    EXPECT_EQ(platform::CloseSocket(sock), 0);
}

// errno tells of the wait itself: Winsock's error when it failed.
TEST_F(Loopback, AFailedWaitLeavesItsErrorInErrno)
{
    const int32_t sock = platform::SocketTcp();
    ASSERT_NE(sock, platform::kInvalidSocket);
    ASSERT_EQ(platform::CloseSocket(sock), 0);
    errno = EINTR;
    EXPECT_LT(platform::SelectWritable(sock, 0, 0), 0);
    EXPECT_EQ(platform::LastErrno(), WSAENOTSOCK);
}

// A socket cannot be purged: DiscardInput reads what arrived and drops it,
// without waiting on a blocking socket with nothing to read.
TEST_F(Loopback, DiscardInputEmptiesASocketWithoutWaiting)
{
    const int32_t sock = platform::SocketTcp();
    ASSERT_NE(sock, platform::kInvalidSocket);
    const platform::SockAddrIn peer = Peer();
    ASSERT_EQ(platform::Connect(sock, &peer, sizeof(peer)), 0);
    const SOCKET accepted = ::accept(listener_, nullptr, nullptr);
    ASSERT_NE(accepted, INVALID_SOCKET);
    const SOCKET mine = static_cast<SOCKET>(static_cast<uint32_t>(sock));
    char stale[3000];
    std::memset(stale, 0x5A, sizeof(stale));
    ASSERT_EQ(::send(accepted, stale, sizeof(stale), 0), static_cast<int>(sizeof(stale)));
    u_long pending = 0;
    for (int i = 0; i < 200 && pending < sizeof(stale); ++i) { // loopback delivers asynchronously
        ASSERT_EQ(::ioctlsocket(mine, FIONREAD, &pending), 0);
        if (pending < sizeof(stale)) {
            ::Sleep(5);
        }
    }
    ASSERT_EQ(pending, sizeof(stale));
    EXPECT_EQ(platform::DiscardInput(sock), 3000);
    ASSERT_EQ(::ioctlsocket(mine, FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(platform::DiscardInput(sock), 0) << "an empty socket returns at once";

    // What comes after the discard is read as usual.
    const char fresh = 0x11;
    ASSERT_EQ(::send(accepted, &fresh, 1, 0), 1);
    char got = 0;
    EXPECT_EQ(::recv(mine, &got, 1, 0), 1);
    EXPECT_EQ(got, fresh);
    ::closesocket(accepted);
    EXPECT_EQ(platform::CloseSocket(sock), 0);
}

TEST_F(Loopback, ClosingAClosedSocketFails)
{
    const int32_t sock = platform::SocketTcp();
    ASSERT_NE(sock, platform::kInvalidSocket);
    EXPECT_EQ(platform::CloseSocket(sock), 0);
    EXPECT_NE(platform::CloseSocket(sock), 0);
}

} // namespace
