// The Ethernet variant's connect and close, against real loopback sockets
// (127.0.0.1 only); the connect timeout is scripted through the fake seam.
#include "support/fake_platform/fake_platform.h"
#include "rtu/tcp.h"
#include "support/test_record.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using test::RecordOptions;
using test::TestRecord;

// The protocol name that Options() puts into each fixture's record. The tests reach the connect
// and close code through the entry points stored in that record, so they also depend on this text
// selecting the Ethernet pair.
const std::string kEthernet = "ModBus RTU Slave(ETH)";

// A loopback socket bound to a free port; listening or not.
class LoopbackPeer {
public:
    // Port 0 in the zeroed address lets the system pick a free port, and getsockname reads back
    // which one it was. The chain stops at the first call that fails, so errno still belongs to
    // that call when it is printed. Without listen the port stays reserved but refuses
    // connections, which the failure tests need.
    explicit LoopbackPeer(bool listening)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(sa);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), len) != 0 ||
            (listening && ::listen(fd_, 4) != 0) ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
            ADD_FAILURE() << "loopback peer: " << std::strerror(errno);
        }
        port_ = ntohs(sa.sin_port);
    }
    ~LoopbackPeer() { ::close(fd_); }
    // The destructor closes the descriptor, so a copy would close the same number twice, perhaps
    // after it had been given to another socket.
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    uint16_t Port() const { return port_; }
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// F_GETFD fails on a number that is not open. It tells nothing about whose descriptor it is: a
// number closed and then handed out again counts as open.
bool IsOpenFd(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

// For a closed descriptor fcntl returns -1, which has the O_NONBLOCK bit set, so the answer is
// false and the expectation fails instead of passing by accident.
bool IsBlocking(int fd)
{
    return (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
}

// An Ethernet record whose port is a TCP client aimed at a loopback port.
class EthernetRecord : public ::testing::Test {
protected:
    // Starts from a closed port with both flags set, the state in which Open is expected to
    // connect; each test then changes just what it is about. The address is stored in network byte
    // order. The 2500 ms are chosen to have both a whole-second and a fractional part.
    EthernetRecord() : r(Options())
    {
        port()->Kind = PORT_KIND_TCP_CLIENT;
        port()->Handle = -1;
        port()->FlagA = 1;
        port()->FlagB = 1;
        r->Conn.Handle = -1;
        r->Conn.Ipv4 = htonl(INADDR_LOOPBACK);
        r->Conn.ConnectTimeoutMs = 2500;
    }
    // Releases what a test leaves connected. Handles 0 and -1 count as closed, so descriptor 0 is
    // not touched. The block may be null after a successful Close, which free accepts.
    ~EthernetRecord() override
    {
        if (port()->Handle > 0) {
            ::close(port()->Handle);
        }
        std::free(port()->TcpBlock);
    }

    // Static because the constructor calls it to build r, before any member of the fixture exists.
    static RecordOptions Options()
    {
        RecordOptions o;
        o.protocol = kEthernet;
        return o;
    }
    PortObject* port() { return r.port.Object(); }
    int32_t Open() { return r->Entries.Open(r.Get(), 0, 0); }
    int32_t Close() { return r->Entries.Close(r.Get(), 0, 0); }

    // Opens with standard output captured; returns the result.
    int32_t OpenCapturing(std::string* out)
    {
        // The capture must be ended by reading it back before any return, as the test library
        // allows one capture of standard output at a time. That is why the result is held in a
        // local first.
        testing::internal::CaptureStdout();
        const int32_t result = Open();
        *out = testing::internal::GetCapturedStdout();
        return result;
    }

    TestRecord r;
};

// Builds one expected message, for example Line(155, "the bRet FALSE errno is ", 115) gives "[155]
// [TCP_OneConnect_NoBlock] the bRet FALSE errno is 115" and a CR LF. Texts are compared byte for
// byte, so the double spaces in the callers' strings matter.
std::string Line(int number, const char* text, int value)
{
    return "[" + std::to_string(number) + "] [TCP_OneConnect_NoBlock] " + text + std::to_string(value) + "\r\n";
}

class ConnectFromClosed : public EthernetRecord, public ::testing::WithParamInterface<int32_t> {};

TEST_P(ConnectFromClosed, StoresTheBlockingSocketInBothHandles)
{
    // The system completes the handshake for a listening socket by itself, so Open can succeed in
    // this single thread before accept is called.
    LoopbackPeer listener(true);
    port()->Handle = GetParam();
    r->Conn.TcpPort = listener.Port();
    std::string out;

    ASSERT_EQ(OpenCapturing(&out), 1);

    const int32_t sock = port()->Handle;
    EXPECT_GT(sock, 0);
    EXPECT_EQ(r->Conn.Handle, sock);
    EXPECT_TRUE(IsBlocking(sock));
    EXPECT_EQ(out, "");
    ASSERT_NE(port()->TcpBlock, nullptr);
    const uint8_t zeros[TCP_BLOCK_SIZE] = {};
    EXPECT_EQ(std::memcmp(port()->TcpBlock, zeros, TCP_BLOCK_SIZE), 0);
    // The peer really sees the connection.
    const int accepted = ::accept(listener.Fd(), nullptr, nullptr);
    EXPECT_GE(accepted, 0);
    ::close(accepted);
}

INSTANTIATE_TEST_SUITE_P(ClosedHandles, ConnectFromClosed, ::testing::Values(-1, 0));

TEST_F(EthernetRecord, RefusedConnectPrintsTheSocketErrorThenTheFailure)
{
    LoopbackPeer notListening(false);
    r->Conn.TcpPort = notListening.Port();
    // Differs from ECONNREFUSED on purpose: the first message must carry the error read from the
    // socket, the second the errno that the fake supplies.
    platform::fake::Get().errnoValue = 115;
    std::string out;

    EXPECT_EQ(OpenCapturing(&out), 0);

    EXPECT_EQ(out, Line(136, "the getsockopt FALSE  error is ", ECONNREFUSED) +
                       Line(155, "the bRet FALSE errno is ", 115));
    EXPECT_EQ(port()->Handle, -1);
    EXPECT_EQ(r->Conn.Handle, -1);
    EXPECT_NE(port()->TcpBlock, nullptr); // kept for the next attempt
}

TEST_F(EthernetRecord, TimeoutWaitsTheSplitConnectTimeoutThenPrintsTheSelectFailure)
{
    LoopbackPeer notListening(false);
    r->Conn.TcpPort = notListening.Port();
    // A select result of 0 means timeout, so the test does not really wait. The 2500 ms must reach
    // select as 2 s and 500000 us, and the message is then the select one, with no socket error
    // printed.
    platform::fake::Get().selectResult = 0;
    platform::fake::Get().errnoValue = 110;
    std::string out;

    EXPECT_EQ(OpenCapturing(&out), 0);

    const auto& calls = platform::fake::Get().selectCalls;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].seconds, 2);
    EXPECT_EQ(calls[0].microseconds, 500000);
    EXPECT_FALSE(IsOpenFd(calls[0].sock)); // closed after the failure
    EXPECT_EQ(out, Line(143, "the select FALSE  errno is ", 110) + Line(155, "the bRet FALSE errno is ", 110));
    EXPECT_EQ(port()->Handle, -1);
    EXPECT_EQ(r->Conn.Handle, -1);
}

TEST_F(EthernetRecord, FlagBZeroCreatesAndPrintsNothing)
{
    // The peer does listen, so a connect would succeed; the result 0 can come from FlagB alone.
    LoopbackPeer listener(true);
    r->Conn.TcpPort = listener.Port();
    port()->FlagB = 0;
    std::string out;

    EXPECT_EQ(OpenCapturing(&out), 0);

    EXPECT_EQ(out, "");
    EXPECT_EQ(port()->TcpBlock, nullptr);
    EXPECT_EQ(port()->Handle, -1);
    EXPECT_EQ(r->Conn.Handle, -1);
    EXPECT_TRUE(platform::fake::Get().selectCalls.empty());
}

TEST_F(EthernetRecord, OpenWhileConnectedLeavesTheSocketAlone)
{
    LoopbackPeer listener(true);
    r->Conn.TcpPort = listener.Port();
    ASSERT_EQ(Open(), 1);
    const int32_t sock = port()->Handle;
    std::string out;

    // A second Open reports 0 although the connection is up: 1 stands for a connection newly made,
    // and the existing socket stays in both handles.
    EXPECT_EQ(OpenCapturing(&out), 0);

    EXPECT_EQ(out, "");
    EXPECT_EQ(port()->Handle, sock);
    EXPECT_EQ(r->Conn.Handle, sock);
    EXPECT_TRUE(IsOpenFd(sock));
}

struct CloseCase {
    uint32_t flagA;
    uint32_t flagB;
    int32_t result;
};

class CloseConnected : public EthernetRecord, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseConnected, ClosesTheSocketAndFreesTheBlockOnlyWithBothFlags)
{
    LoopbackPeer listener(true);
    r->Conn.TcpPort = listener.Port();
    ASSERT_EQ(Open(), 1);
    const int32_t sock = port()->Handle;
    // Remembered before Close, since with a flag cleared the same pointer must still be there
    // afterwards; the fixture's destructor then frees it.
    void* block = port()->TcpBlock;
    port()->FlagA = GetParam().flagA;
    port()->FlagB = GetParam().flagB;

    EXPECT_EQ(Close(), GetParam().result);

    EXPECT_FALSE(IsOpenFd(sock));
    EXPECT_EQ(port()->Handle, -1);
    EXPECT_EQ(r->Conn.Handle, sock); // the record keeps the old number until the next open
    EXPECT_EQ(port()->TcpBlock, GetParam().result == 1 ? nullptr : block);
}

INSTANTIATE_TEST_SUITE_P(Flags, CloseConnected,
                         ::testing::Values(CloseCase{1, 1, 1}, CloseCase{0, 1, 0}, CloseCase{1, 0, 0},
                                           CloseCase{0, 0, 0}));

class CloseClosed : public EthernetRecord, public ::testing::WithParamInterface<int32_t> {};

TEST_P(CloseClosed, ClosesNoDescriptorAndStillFollowsTheFlags)
{
    // Descriptor 0 must be open for the test to see that it survives.
    const int opened = IsOpenFd(0) ? -1 : ::open("/dev/null", O_RDONLY);
    LoopbackPeer other(true);
    port()->Handle = GetParam();
    // Allocated with malloc because Close is to free it. The second Close below then runs with the
    // block already null and must still answer by the flags.
    port()->TcpBlock = std::malloc(TCP_BLOCK_SIZE);

    EXPECT_EQ(Close(), 1);
    EXPECT_EQ(port()->TcpBlock, nullptr);

    port()->FlagA = 0;
    EXPECT_EQ(Close(), 0);

    EXPECT_EQ(port()->Handle, GetParam());
    EXPECT_TRUE(IsOpenFd(0));
    EXPECT_TRUE(IsOpenFd(other.Fd()));
    // Not negative only if descriptor 0 was closed at the start and the test filled it itself.
    if (opened >= 0) {
        ::close(opened);
    }
}

INSTANTIATE_TEST_SUITE_P(ClosedHandles, CloseClosed, ::testing::Values(-1, 0));

struct KindCase {
    uint32_t kind;
    int32_t result;
};

class PortKinds : public EthernetRecord, public ::testing::WithParamInterface<KindCase> {};

TEST_P(PortKinds, OnlyTheTcpClientIsTheDriversToConnect)
{
    port()->Kind = GetParam().kind;
    // A positive handle looks like an open connection, so a branch that wrongly connected or
    // closed for these kinds would change it and show up in the byte comparison below.
    port()->Handle = 77;
    const PortObject portBefore = *port();
    const DriverRecord recordBefore = r.record;

    EXPECT_EQ(Open(), GetParam().result);
    EXPECT_EQ(Close(), GetParam().result);

    EXPECT_EQ(std::memcmp(port(), &portBefore, sizeof(PortObject)), 0);
    EXPECT_EQ(std::memcmp(&r.record, &recordBefore, sizeof(DriverRecord)), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PortKinds,
                         ::testing::Values(KindCase{PORT_KIND_HOST_LINK, 1}, KindCase{0, 0}, KindCase{1, 0},
                                           KindCase{2, 0}, KindCase{5, 0}));

TEST(EthernetEntry, NoRecordIsRefused)
{
    EXPECT_EQ(PLC_OpenEthernet(nullptr, 0, 0), 0);
    EXPECT_EQ(PLC_CloseEthernet(nullptr, 0, 0), 0);
}

} // namespace
