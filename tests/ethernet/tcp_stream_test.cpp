// End to end over a real loopback TCP stream: the Ethernet variant connects,
// the host's port finds the socket in the ConnSection, a register read travels
// through the generic read/write slot, and the close ends the connection.
#include "host/packed_address.h"
#include "support/test_record.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using test::Bytes;
using test::RecordOptions;
using test::TestRecord;
using test::WithCrc;

constexpr int kWaitMs = 5000; // a safety net only: every wait ends when the bytes are there

bool WaitFor(int fd, short events)
{
    pollfd pfd{fd, events, 0};
    return ::poll(&pfd, 1, kWaitMs) == 1;
}

// Reads exactly length bytes, or fewer when the peer goes quiet or away.
int32_t ReadFully(int fd, uint8_t* bytes, int32_t length)
{
    int32_t got = 0;
    while (got < length && WaitFor(fd, POLLIN)) {
        const ssize_t n = ::recv(fd, bytes + got, static_cast<size_t>(length - got), 0);
        if (n <= 0) {
            break;
        }
        got += static_cast<int32_t>(n);
    }
    return got;
}

// The host's TCP port: its operations use the socket the driver left in the ConnSection.
int32_t MBRTU_CALL NoOp(PortObject*, int32_t)
{
    return 0;
}

int32_t MBRTU_CALL StreamRead(PortObject*, ConnSection* conn, uint8_t* bytes, int32_t length)
{
    return conn != nullptr ? ReadFully(conn->Handle, bytes, length) : 0;
}

int32_t MBRTU_CALL StreamWrite(PortObject*, ConnSection* conn, const uint8_t* bytes, int32_t length)
{
    if (conn == nullptr) {
        return 0;
    }
    const ssize_t n = ::send(conn->Handle, bytes, static_cast<size_t>(length), MSG_NOSIGNAL);
    return n < 0 ? 0 : static_cast<int32_t>(n);
}

// A station 1 on the far end of the stream: answers one request with a canned frame.
class Responder {
public:
    explicit Responder(Bytes answer) : answer_(std::move(answer))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(sa);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&sa), len) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
            ADD_FAILURE() << "responder: " << std::strerror(errno);
        }
        port_ = ntohs(sa.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~Responder()
    {
        Join();
        ::close(listener_);
    }

    uint16_t Port() const { return port_; }
    // Valid after Join.
    const Bytes& Received() const { return received_; }
    bool SawClose() const { return sawClose_; }
    void Join()
    {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    void Serve()
    {
        if (!WaitFor(listener_, POLLIN)) {
            return;
        }
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) {
            return;
        }
        uint8_t request[8] = {};
        received_.assign(request, request + ReadFully(fd, request, sizeof(request)));
        ::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        uint8_t more = 0;
        sawClose_ = WaitFor(fd, POLLIN) && ::recv(fd, &more, 1, 0) == 0;
        ::close(fd);
    }

    Bytes answer_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    Bytes received_;
    bool sawClose_ = false;
};

TEST(EthernetStream, ReadsRegistersOverTheConnectedSocket)
{
    Responder station(WithCrc({0x01, 0x03, 0x04, 0x12, 0x34, 0x56, 0x78}));
    RecordOptions options;
    options.protocol = "ModBus RTU Slave(ETH)";
    TestRecord r(options);
    PortObject port;
    std::memset(&port, 0, sizeof(port));
    port.Kind = PORT_KIND_TCP_CLIENT;
    port.Handle = -1;
    port.PreExchange = NoOp;
    port.SetExchange = NoOp;
    port.Read = StreamRead;
    port.Write = StreamWrite;
    port.FlagA = 1;
    port.FlagB = 1;
    r->Port = &port;
    r->Conn.Ipv4 = htonl(INADDR_LOOPBACK);
    r->Conn.TcpPort = station.Port();
    r->Conn.ConnectTimeoutMs = kWaitMs;

    ASSERT_EQ(r->Entries.Open(r.Get(), 0, 0), 1);
    const uint64_t packed = PackedAddress_Make(1, 'W', '4', PACKED_BIT_NONE, 100);
    uint16_t values[2] = {0, 0};
    const int32_t result = r->Entries.ReadWrite(r.Get(), static_cast<uint32_t>(packed),
                                                static_cast<uint32_t>(packed >> 32), RW_READ, values, 2, 0);
    EXPECT_EQ(r->Entries.Close(r.Get(), 0, 0), 1);
    station.Join();

    EXPECT_EQ(result, 1);
    EXPECT_EQ(station.Received(), WithCrc({0x01, 0x03, 0x00, 0x64, 0x00, 0x02}));
    EXPECT_EQ(values[0], 0x1234);
    EXPECT_EQ(values[1], 0x5678);
    EXPECT_TRUE(station.SawClose());
    EXPECT_EQ(port.Handle, -1);
    EXPECT_EQ(port.TcpBlock, nullptr);
}

} // namespace
