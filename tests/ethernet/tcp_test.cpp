// The Ethernet variant's connect and close, against real loopback sockets
// (127.0.0.1 only); the connect timeout is scripted through the fake seam.
#include "ethernet/tcp.h"
#include "host/packed_address.h"
#include "status_block/ledger.h"
#include "status_block/status_block.h"
#include "support/fake_platform/fake_platform.h"
#include "support/test_record.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using test::RecordOptions;
using test::TestRecord;

const std::string kEthernet = "ModBus RTU Slave(ETH)";

// A loopback socket bound to a free port; listening or not.
class LoopbackPeer {
public:
    // The port in sa stays 0, so the kernel picks a free one and getsockname reads it back. With
    // listening false the port is taken but nobody accepts on it, so a connect there is refused at
    // once. Holding the socket keeps other programs from taking the number meanwhile.
    explicit LoopbackPeer(bool listening, int backlog = 4)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(sa);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), len) != 0 || (listening && ::listen(fd_, backlog) != 0) ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
            ADD_FAILURE() << "loopback peer: " << std::strerror(errno);
        }
        port_ = ntohs(sa.sin_port);
    }
    ~LoopbackPeer() { ::close(fd_); }
    // The destructor closes the descriptor, so a copy would close the same number twice, possibly
    // after it had been given to another socket.
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    uint16_t Port() const { return port_; }
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// Asks about the number, not about a particular socket: once a closed descriptor's number is
// reused, this answers true again. Check right after the close, before anything else opens a
// descriptor.
bool IsOpenFd(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

bool IsBlocking(int fd)
{
    // For a closed descriptor fcntl returns -1, which has all bits set, so the answer is false and
    // not a mistaken "blocking".
    return (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
}

// The record's port as a TCP client aimed at loopback (the port number is the test's).
void AimAtLoopback(TestRecord& r)
{
    PortObject* port = r.port.Object();
    port->Kind = PORT_KIND_TCP_CLIENT;
    // Both this handle and the one in Conn start at -1, meaning no socket; a successful open has
    // to store the new socket in both. TcpPort is left for the test to fill in, since it depends
    // on the test's own peer.
    port->Handle = -1;
    port->FlagA = 1;
    port->FlagB = 1;
    r->Conn.Handle = -1;
    r->Conn.Ipv4 = htonl(INADDR_LOOPBACK);
    // Deliberately not a whole number of seconds, so that splitting it into seconds and
    // microseconds gives two parts that are not zero.
    r->Conn.ConnectTimeoutMs = 2500;
}

// Cleans up without the driver's close, whose result depends on flags a test may have changed.
// Numbers up to 2 are skipped, which covers -1, 0 and the standard descriptors. Freeing a null
// block does nothing, so this also works after a complete close.
void Release(TestRecord& r)
{
    if (r.port.Object()->Handle > 2) {
        ::close(r.port.Object()->Handle);
    }
    std::free(r.port.Object()->TcpBlock);
    r.port.Object()->TcpBlock = nullptr;
}

// An Ethernet record whose port is a TCP client aimed at a loopback port.
class EthernetRecord : public ::testing::Test {
protected:
    EthernetRecord() : r(Options()) { AimAtLoopback(r); }
    // Runs before the member r is destroyed, so the port object is still there when its socket and
    // block are released.
    ~EthernetRecord() override { Release(r); }

    // Static because the constructor calls it while the record is still to be built.
    static RecordOptions Options()
    {
        RecordOptions o;
        o.protocol = kEthernet;
        return o;
    }
    PortObject* port() { return r.port.Object(); }
    // Goes through the entry table, so the tests also depend on PLC_Init having installed the
    // Ethernet functions for this protocol.
    int32_t Open() { return r->Entries.Open(r.Get(), 0, 0); }
    int32_t Close() { return r->Entries.Close(r.Get(), 0, 0); }

    // Opens with standard output captured; returns the result.
    int32_t OpenCapturing(std::string* out)
    {
        testing::internal::CaptureStdout();
        const int32_t result = Open();
        *out = testing::internal::GetCapturedStdout();
        return result;
    }

    TestRecord r;
};

// Builds one expected output line, ending in CR LF. Line(155, "the bRet FALSE errno is ", 110)
// gives "[155] [TCP_OneConnect_NoBlock] the bRet FALSE errno is 110". The number is part of the
// printed text, so the tests pin it.
std::string Line(int number, const char* text, int value)
{
    return "[" + std::to_string(number) + "] [TCP_OneConnect_NoBlock] " + text + std::to_string(value) + "\r\n";
}

class ConnectFromClosed : public EthernetRecord, public ::testing::WithParamInterface<int32_t> { };

// Both -1 and 0 count as "no socket" and must lead to a new connection. The connect itself waits
// with a timeout, but the socket has to be blocking again when it is handed over. The block must
// come zeroed.
TEST_P(ConnectFromClosed, StoresTheBlockingSocketInBothHandles)
{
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
    // The kernel completes the handshake for a listening socket by itself, so Open could return
    // before this accept was made, and no second thread is needed.
    EXPECT_GE(accepted, 0);
    ::close(accepted);
}

INSTANTIATE_TEST_SUITE_P(ClosedHandles, ConnectFromClosed, ::testing::Values(-1, 0));

// A failed query gives -1, which none of the expected option values equals, so it shows up as a
// mismatch.
int SocketOption(int fd, int level, int name)
{
    int value = -1;
    socklen_t len = sizeof value;
    return ::getsockopt(fd, level, name, &value, &len) == 0 ? value : -1;
}

// A peer that vanishes without a word (a device server without power) ends
// the connection within 11 s: probes after 5 s idle, every 2 s, three of
// them, and requests unacknowledged for 11 s.
TEST_F(EthernetRecord, TheConnectionTakesKeepAlive)
{
    LoopbackPeer listener(true);
    r->Conn.TcpPort = listener.Port();
    std::string out;
    ASSERT_EQ(OpenCapturing(&out), 1);
    const int sock = port()->Handle;
    EXPECT_EQ(SocketOption(sock, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(SocketOption(sock, IPPROTO_TCP, TCP_KEEPIDLE), 5);
    EXPECT_EQ(SocketOption(sock, IPPROTO_TCP, TCP_KEEPINTVL), 2);
    EXPECT_EQ(SocketOption(sock, IPPROTO_TCP, TCP_KEEPCNT), 3);
    // This option counts in milliseconds, the keep-alive times above in seconds: 5 + 3 * 2 = 11 s,
    // the same limit as 11000 ms. Both are needed because keep-alive probes an idle connection,
    // while this one limits how long sent data may stay unacknowledged.
    EXPECT_EQ(SocketOption(sock, IPPROTO_TCP, TCP_USER_TIMEOUT), 11000);
}

TEST_F(EthernetRecord, RefusedConnectPrintsTheSocketErrorThenTheFailure)
{
    LoopbackPeer notListening(false);
    r->Conn.TcpPort = notListening.Port();
    // Differs from ECONNREFUSED on purpose: the first line must show the error read from the
    // socket, the second the errno from the platform seam. Equal values would hide a mix-up.
    platform::fake::Get().errnoValue = 115;
    std::string out;

    EXPECT_EQ(OpenCapturing(&out), 0);

    EXPECT_EQ(out,
              Line(136, "the getsockopt FALSE  error is ", ECONNREFUSED) + Line(155, "the bRet FALSE errno is ", 115));
    EXPECT_EQ(port()->Handle, -1);
    EXPECT_EQ(r->Conn.Handle, -1);
    EXPECT_NE(port()->TcpBlock, nullptr); // kept for the next attempt
}

// The socket is writable, but asking it how its connect went fails: no
// connection, whatever the error holds.
TEST_F(EthernetRecord, AFailedQueryOfTheConnectIsNoConnection)
{
    // The peer does listen, so the connect itself would succeed; the failure comes from the
    // scripted query alone. The first line then prints -1 because no socket error could be read.
    LoopbackPeer listener(true);
    r->Conn.TcpPort = listener.Port();
    platform::fake::Get().getSocketErrorFails = true;
    platform::fake::Get().errnoValue = 9;
    std::string out;

    EXPECT_EQ(OpenCapturing(&out), 0);

    EXPECT_EQ(out, Line(136, "the getsockopt FALSE  error is ", -1) + Line(155, "the bRet FALSE errno is ", 9));
    EXPECT_EQ(port()->Handle, -1);
    EXPECT_EQ(r->Conn.Handle, -1);
}

// Behind a serial device server the line outlives the connection: what the
// stations owe on it stays owed across a close and a new connection.
TEST_F(EthernetRecord, ANewConnectionKeepsWhatTheStationsOwe)
{
    LoopbackPeer listener(true);
    r->Conn.TcpPort = listener.Port();
    std::string out;
    ASSERT_EQ(OpenCapturing(&out), 1);
    const uint8_t read[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
    // Enters one owed answer for each of two stations directly in the ledger, without sending
    // anything. A count still at 1 after the reconnect shows that neither Close nor Open cleared
    // it.
    for (int station : {1, 200}) {
        Ledger_BeforeSend(r.Status().Ledgers[station], Shape_OfRequest(read, 5), kNoSeq, 0, 1000, Sender::Request);
    }
    // The close has to come first: Open answers 0 while the port still holds a socket.
    EXPECT_EQ(Close(), 1);
    ASSERT_EQ(OpenCapturing(&out), 1);
    EXPECT_EQ(r.Status().Ledgers[1].Count, 1);
    EXPECT_EQ(r.Status().Ledgers[200].Count, 1);
}

TEST_F(EthernetRecord, TimeoutWaitsTheSplitConnectTimeoutThenPrintsTheSelectFailure)
{
    LoopbackPeer notListening(false);
    r->Conn.TcpPort = notListening.Port();
    // A select result of 0 means the time ran out. It is scripted, so the test does not wait the
    // 2.5 s, and what the peer would have answered plays no part.
    platform::fake::Get().selectResult = 0;
    platform::fake::Get().errnoValue = 110;
    std::string out;

    EXPECT_EQ(OpenCapturing(&out), 0);

    const auto& calls = platform::fake::Get().selectCalls;
    ASSERT_EQ(calls.size(), 1u);
    // 2500 ms splits into 2500 / 1000 = 2 s and a rest of 500 ms, which is 500 * 1000 = 500000
    // microseconds.
    EXPECT_EQ(calls[0].seconds, 2);
    EXPECT_EQ(calls[0].microseconds, 500000);
    EXPECT_FALSE(IsOpenFd(calls[0].sock)); // closed after the failure
    EXPECT_EQ(out, Line(143, "the select FALSE  errno is ", 110) + Line(155, "the bRet FALSE errno is ", 110));
    EXPECT_EQ(port()->Handle, -1);
    EXPECT_EQ(r->Conn.Handle, -1);
}

// A real timeout: the peer's queue is full, so its SYN goes unanswered. A
// timeout sets no errno; connect's EINPROGRESS must not show in the line.
TEST_F(EthernetRecord, TimeoutPrintsTheErrnoOfTheWaitNotOfTheConnect)
{
    // With backlog 0 Linux still queues one finished connection. The queued socket below takes
    // that place and is never accepted, so the driver's connect gets no answer.
    LoopbackPeer full(true, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(full.Port());
    const int queued = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(queued, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
    r->Conn.TcpPort = full.Port();
    // This wait is real, not scripted, so it is kept short.
    r->Conn.ConnectTimeoutMs = 100;
    std::string out;

    EXPECT_EQ(OpenCapturing(&out), 0);

    // Cuts out the first line with its CR LF, as the second line is not under test here. If
    // nothing was printed, find returns npos and adding 2 wraps to 1; the short piece then fails
    // the comparison instead of throwing.
    EXPECT_EQ(out.substr(0, out.find("\r\n") + 2), Line(143, "the select FALSE  errno is ", 0)) << out;
    EXPECT_EQ(port()->Handle, -1);
    ::close(queued);
}

// FlagB is checked before any work is done: there is no block, no wait, no output, and both
// handles stay at -1.
TEST_F(EthernetRecord, FlagBZeroCreatesAndPrintsNothing)
{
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

// Opening twice answers 0 although the connection is fine, so a caller can't read 0 as "not
// connected". The first socket stays open and in both handles.
TEST_F(EthernetRecord, OpenWhileConnectedLeavesTheSocketAlone)
{
    LoopbackPeer listener(true);
    r->Conn.TcpPort = listener.Port();
    ASSERT_EQ(Open(), 1);
    const int32_t sock = port()->Handle;
    std::string out;

    EXPECT_EQ(OpenCapturing(&out), 0);

    EXPECT_EQ(out, "");
    EXPECT_EQ(port()->Handle, sock);
    EXPECT_EQ(r->Conn.Handle, sock);
    EXPECT_TRUE(IsOpenFd(sock));
}

// A host started without standard input (or output): socket() would hand out
// 0, which reads as "no socket", so close would leak it. Run in a child that
// closes the three standard descriptors; its exit code names what went wrong.
TEST_F(EthernetRecord, SocketsAreNeverStandardDescriptorsAndCloseOnExec)
{
    LoopbackPeer listener(true);
    r->Conn.TcpPort = listener.Port();
    // The statement runs in a child process, so closing the standard descriptors does not harm the
    // test program. With 0, 1 and 2 closed, the next socket gets the lowest free number, 0.
    // Leaving through _Exit skips destructors and exit handlers and passes on just the code.
    EXPECT_EXIT(
        {
            ::close(0);
            ::close(1);
            ::close(2);
            int code = 0;
            if (Open() != 1) {
                code = 1;
            }
            const int32_t sock = port()->Handle;
            if (code == 0 && sock <= 2) {
                code = 2;
            } else if (code == 0 && (::fcntl(sock, F_GETFD) & FD_CLOEXEC) == 0) {
                // Code 3: without FD_CLOEXEC a program started by the host would inherit the
                // socket and could keep the connection open after the host closed it.
                code = 3;
            } else if (code == 0 && (IsOpenFd(0) || IsOpenFd(1) || IsOpenFd(2))) {
                // Code 4: once the socket has a higher number, no low descriptor may remain open
                // behind it.
                code = 4;
            }
            Close();
            if (code == 0 && IsOpenFd(sock)) {
                code = 5; // leaked
            }
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

struct CloseCase {
    uint32_t flagA;
    uint32_t flagB;
    int32_t result;
};

class CloseConnected : public EthernetRecord, public ::testing::WithParamInterface<CloseCase> { };

// The socket is closed whatever the flags say; they decide only about the block and the result.
// When the result is 0 the block stays with the port, and the fixture's Release frees it.
TEST_P(CloseConnected, ClosesTheSocketAndFreesTheBlockOnlyWithBothFlags)
{
    LoopbackPeer listener(true);
    r->Conn.TcpPort = listener.Port();
    ASSERT_EQ(Open(), 1);
    const int32_t sock = port()->Handle;
    void* block = port()->TcpBlock;
    // The flags change only after Open, because Open refuses to connect when FlagB is 0.
    port()->FlagA = GetParam().flagA;
    port()->FlagB = GetParam().flagB;

    EXPECT_EQ(Close(), GetParam().result);

    EXPECT_FALSE(IsOpenFd(sock));
    EXPECT_EQ(port()->Handle, -1);
    EXPECT_EQ(r->Conn.Handle, -1); // the closed number may soon name another link's socket
    EXPECT_EQ(port()->TcpBlock, GetParam().result == 1 ? nullptr : block);
}

INSTANTIATE_TEST_SUITE_P(Flags, CloseConnected,
                         ::testing::Values(CloseCase{1, 1, 1}, CloseCase{0, 1, 0}, CloseCase{1, 0, 0},
                                           CloseCase{0, 0, 0}));

class CloseClosed : public EthernetRecord, public ::testing::WithParamInterface<int32_t> { };

TEST_P(CloseClosed, ClosesNoDescriptorAndStillFollowsTheFlags)
{
    // Descriptor 0 must be open for the test to see that it survives.
    const int opened = IsOpenFd(0) ? -1 : ::open("/dev/null", O_RDONLY);
    // An unrelated open descriptor: if Close shut a wrong number, this one or descriptor 0 might
    // be hit.
    LoopbackPeer other(true);
    port()->Handle = GetParam();
    // Allocated with malloc because the driver's close is expected to free it, even though there
    // is no socket to close.
    port()->TcpBlock = std::malloc(TCP_BLOCK_SIZE);

    EXPECT_EQ(Close(), 1);
    EXPECT_EQ(port()->TcpBlock, nullptr);

    // The second close shows that the result follows the flags and not the handle: the handle is
    // the same as before, yet the answer is now 0.
    port()->FlagA = 0;
    EXPECT_EQ(Close(), 0);

    EXPECT_EQ(port()->Handle, GetParam());
    EXPECT_TRUE(IsOpenFd(0));
    EXPECT_TRUE(IsOpenFd(other.Fd()));
    if (opened >= 0) {
        ::close(opened);
    }
}

INSTANTIATE_TEST_SUITE_P(ClosedHandles, CloseClosed, ::testing::Values(-1, 0));

struct KindCase {
    uint32_t kind;
    int32_t result;
};

class PortKinds : public EthernetRecord, public ::testing::WithParamInterface<KindCase> { };

// A host link is answered with 1 because there is nothing for the driver to do; the other kinds
// get 0. In both cases port and record must be unchanged byte for byte, including the made-up
// handle 77, which would become -1 if Close treated it as its own socket.
TEST_P(PortKinds, OnlyTheTcpClientIsTheDriversToConnect)
{
    port()->Kind = GetParam().kind;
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

// ------------------------------------------------ exchanges and the link ---

enum class Link {
    NeverOpened,
    Connected,
    Closed,
    // Open was called against a port nobody listens on, so the handles are still -1 afterwards.
    Refused,
    SectionLostMinusOne, // connected, but the ConnSection's handle says none
    SectionLostZero
};

struct LinkCase {
    // Printed when a case fails and also turned into the test's name, so it must stay distinct
    // after everything but letters and digits is removed.
    const char* what;
    std::string protocol;
    uint32_t kind;
    Link link;
    bool exchanged; // false: fails at once, nothing read, written or purged
};

std::ostream& operator<<(std::ostream& os, const LinkCase& c)
{
    return os << c.what;
}

class ExchangeOnLink : public ::testing::TestWithParam<LinkCase> { };

uint64_t HoldingRegisterOfStation1()
{
    return PackedAddress_Make(1, DATA_TYPE_WORD, AREA_HOLDING_REGS, PACKED_BIT_NONE, 0);
}

// The answer is queued in all cases, so a missing read means that the driver held back, not that
// the port had nothing to give. Lamp and fault bit start at 0, which makes the marking of station
// 1 as failed visible. The protocol varies, so this test sets up and releases the port itself
// instead of using EthernetRecord.
TEST_P(ExchangeOnLink, GoesOutOnlyOverAConnection)
{
    const LinkCase& c = GetParam();
    RecordOptions options;
    options.protocol = c.protocol;
    TestRecord r(options);
    AimAtLoopback(r);
    PortObject* port = r.port.Object();
    LoopbackPeer peer(c.link != Link::Refused);
    r->Conn.TcpPort = peer.Port();
    if (c.link != Link::NeverOpened) {
        testing::internal::CaptureStdout(); // the refusal's lines
        EXPECT_EQ(r->Entries.Open(r.Get(), 0, 0), c.link == Link::Refused ? 0 : 1);
        testing::internal::GetCapturedStdout();
    }
    if (c.link == Link::Closed) {
        EXPECT_EQ(r->Entries.Close(r.Get(), 0, 0), 1);
    }
    if (c.link == Link::SectionLostMinusOne || c.link == Link::SectionLostZero) {
        r->Conn.Handle = c.link == Link::SectionLostZero ? 0 : -1;
    }
    // Set after the open and close above, which need the TCP client kind from AimAtLoopback to
    // connect at all.
    port->Kind = c.kind;
    r.port.QueueFrame({0x01, 0x03, 0x02, 0x12, 0x34});
    r.Status().Lamp[1] = 0;
    r->StationFaultBits[0] = 0;
    const uint16_t txBefore = r.Status().ErrCnt[TxCount];

    const uint64_t packed = HoldingRegisterOfStation1();
    uint16_t value = 0x5A5A;
    const int32_t result = r->Entries.ReadWrite(r.Get(), static_cast<uint32_t>(packed),
                                                static_cast<uint32_t>(packed >> 32), RW_READ, &value, 1, 0);

    EXPECT_EQ(result, c.exchanged ? 1 : 0);
    EXPECT_EQ(r.port.Count(test::PortEvent::Write), c.exchanged ? 1 : 0);
    EXPECT_EQ(r.Status().Lamp[1], c.exchanged ? 0 : 1);
    // Station 1 is bit 1 of the first byte: 1 << 1 = 0x02.
    EXPECT_EQ(r->StationFaultBits[0] & 0x02, c.exchanged ? 0 : 0x02);
    if (c.exchanged) {
        EXPECT_EQ(value, 0x1234);
    } else {
        EXPECT_EQ(r.port.Count(test::PortEvent::Read), 0);
        EXPECT_TRUE(platform::fake::Get().purges.empty());
        EXPECT_TRUE(platform::fake::Get().discards.empty());
        EXPECT_EQ(r.Status().ErrCnt[TxCount], txBefore) << "nothing was sent";
        EXPECT_EQ(value, 0x5A5A);
    }

    // The user-defined command ("UDC" write) takes the same road.
    r.port.events.clear();
    // Emptied so that the counts below cover the second exchange alone.
    platform::fake::Get().discards.clear();
    r.port.QueueFrame({0x01, 0x6C, 0x00, 0x00});
    const uint64_t udc = PackedAddress_Make(1, DATA_TYPE_WORD, AREA_UDC, PACKED_BIT_NONE, 0);
    uint16_t entry = 7;
    EXPECT_EQ(r->Entries.ReadWrite(r.Get(), static_cast<uint32_t>(udc), static_cast<uint32_t>(udc >> 32), RW_WRITE,
                                   &entry, 1, 0),
              c.exchanged ? 1 : 0);
    EXPECT_EQ(r.port.Count(test::PortEvent::Write), c.exchanged ? 1 : 0);
    EXPECT_EQ(r.port.Count(test::PortEvent::Read), c.exchanged ? 2 : 0);
    EXPECT_EQ(platform::fake::Get().discards.size(), c.exchanged ? 1u : 0u);
    // Must be reached for the socket and block to be given back, so the checks above use EXPECT,
    // which carries on after a failure, and not ASSERT.
    Release(r);
}

const std::string kGeneric = "ModBus RTU Slave";

// The last two cases exchange although nothing was opened: handles are judged only when the
// variant is Ethernet and the port is a TCP client. Changing either one leaves the link to the
// host.
INSTANTIATE_TEST_SUITE_P(
    Links, ExchangeOnLink,
    ::testing::Values(
        LinkCase{"Ethernet, never opened", kEthernet, PORT_KIND_TCP_CLIENT, Link::NeverOpened, false},
        LinkCase{"Ethernet, closed", kEthernet, PORT_KIND_TCP_CLIENT, Link::Closed, false},
        LinkCase{"Ethernet, connect refused", kEthernet, PORT_KIND_TCP_CLIENT, Link::Refused, false},
        LinkCase{"Ethernet, connected", kEthernet, PORT_KIND_TCP_CLIENT, Link::Connected, true},
        // The port still holds the socket, but the host's Read and Write use the section's.
        LinkCase{"Ethernet, section handle -1", kEthernet, PORT_KIND_TCP_CLIENT, Link::SectionLostMinusOne, false},
        LinkCase{"Ethernet, section handle 0", kEthernet, PORT_KIND_TCP_CLIENT, Link::SectionLostZero, false},
        // The link is the host's: its handles are not the driver's to judge.
        LinkCase{"Ethernet, host's link", kEthernet, PORT_KIND_HOST_LINK, Link::NeverOpened, true},
        LinkCase{"generic, TCP client port", kGeneric, PORT_KIND_TCP_CLIENT, Link::NeverOpened, true}),
    [](const ::testing::TestParamInfo<LinkCase>& info) {
        std::string name;
        for (const char ch : std::string(info.param.what)) {
            // gtest allows no spaces or punctuation in test names; "Ethernet, section handle -1"
            // becomes "Ethernetsectionhandle1". The cast is needed because isalnum is undefined
            // for negative char values.
            if (std::isalnum(static_cast<unsigned char>(ch))) {
                name += ch;
            }
        }
        return name;
    });

} // namespace
