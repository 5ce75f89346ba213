// The Ethernet variant's client connection: a non-blocking connect bounded by
// the record's connect timeout, then a blocking socket that the host's Read and
// Write find in the port handle and in the ConnSection.
#include "ethernet/tcp.h"

#include "platform/platform.h"
#include "status_block/link_state.h"
#include "status_block/status_block.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kPeerAddressLength = 16;
constexpr const char* kConnectRoutine = "TCP_OneConnect_NoBlock";

// The fixed numbers that open the three failure lines.
constexpr int kSelectLine = 143;
constexpr int kSocketErrorLine = 136;
constexpr int kFailedLine = 155;

// "[number] [routine] text value", flushed so that the line shows at once.
void Report(int line, const char* text, int32_t value)
{
    std::printf("[%d] [%s] %s %d\r\n", line, kConnectRoutine, text, value);
    std::fflush(stdout);
}

void EnsureTcpBlock(PortObject* port)
{
    if (port->TcpBlock != nullptr) {
        return;
    }
    // The connect goes on without the block if memory is short.
    port->TcpBlock = std::malloc(TCP_BLOCK_SIZE);
    if (port->TcpBlock != nullptr) {
        std::memset(port->TcpBlock, 0, TCP_BLOCK_SIZE);
    }
}

platform::SockAddrIn PeerOf(const ConnSection* conn)
{
    platform::SockAddrIn peer{};
    peer.Family = platform::AddressFamilyInet();
    peer.PortNet = platform::Htons(conn->TcpPort);
    peer.Ipv4 = conn->Ipv4; // already in network order
    return peer;
}

// The pending connect: 1 when it completed within the connect timeout.
bool AwaitConnected(int32_t sock, int32_t timeoutMs)
{
    const int32_t seconds = timeoutMs / 1000;
    const int32_t microseconds = (timeoutMs % 1000) * 1000;
    if (platform::SelectWritable(sock, seconds, microseconds) <= 0) {
        Report(kSelectLine, "the select FALSE  errno is", platform::LastErrno());
        return false;
    }
    int32_t error = -1; // stays -1 when getsockopt itself fails
    platform::GetSocketError(sock, &error);
    if (error != 0) {
        Report(kSocketErrorLine, "the getsockopt FALSE  error is", error);
        return false;
    }
    return true;
}

} // namespace

int32_t TCP_OneConnect_NoBlock(PortObject* port, ConnSection* conn)
{
    if (port == nullptr || conn == nullptr || port->FlagB == 0 || Link_HoldsSocket(port->Handle)) {
        return 0;
    }
    const int32_t sock = platform::SocketTcp();
    if (sock == platform::kInvalidSocket) {
        return 0;
    }
    EnsureTcpBlock(port);
    const platform::SockAddrIn peer = PeerOf(conn);
    platform::SetNonBlocking(sock, true);
    const bool connected =
        platform::Connect(sock, &peer, kPeerAddressLength) >= 0 || AwaitConnected(sock, conn->ConnectTimeoutMs);
    if (connected) {
        platform::SetNonBlocking(sock, false);
        // A peer that vanishes without a word (power lost) ends the connection.
        platform::SetKeepAlive(sock);
        port->Handle = sock;
        conn->Handle = sock;
        return 1;
    }
    platform::CloseSocket(sock);
    port->Handle = kNoSocket;
    conn->Handle = kNoSocket;
    Report(kFailedLine, "the bRet FALSE errno is", platform::LastErrno());
    return 0; // the TCP block stays for the next attempt
}

int32_t TCP_Close(PortObject* port, ConnSection* conn)
{
    if (port == nullptr) {
        return 0;
    }
    const int32_t handle = port->Handle;
    int32_t result = 0;
    if (port->FlagA != 0 && port->FlagB != 0) {
        std::free(port->TcpBlock);
        port->TcpBlock = nullptr;
        result = 1;
    }
    if (Link_HoldsSocket(handle)) {
        platform::CloseSocket(handle);
        port->Handle = kNoSocket;
    }
    // The system hands the closed number to the next socket any link opens:
    // kept here, it would lead this link's frames onto that connection.
    if (conn != nullptr) {
        conn->Handle = kNoSocket;
    }
    return result;
}
