#include "host/host_port.h"
#include "os/serial_device.h"
#include "os/tcp_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mbhost {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A port on one end of a socket pair, non-blocking as OpenSerial opens a
// device; the test plays the device on the other end.
class HostPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        ASSERT_EQ(fcntl(fds_[0], F_SETFL, O_NONBLOCK), 0);
        port_.timeoutMs = 30;
        SetUpHostLink(port_, fds_[0]);
        conn_.Handle = fds_[0];
    }
    void TearDown() override
    {
        close(fds_[0]);
        close(fds_[1]);
    }
    void DeviceSends(std::initializer_list<uint8_t> bytes)
    {
        std::vector<uint8_t> b(bytes);
        ASSERT_EQ(write(fds_[1], b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    int32_t Read(ConnSection* conn, uint8_t* bytes, int32_t n)
    {
        return port_.object.Read(&port_.object, conn, bytes, n);
    }

    int fds_[2] = {-1, -1};
    HostPort port_;
    ConnSection conn_{};
};

TEST_F(HostPortTest, IsAHostLinkWithAllFourOperations)
{
    EXPECT_EQ(port_.object.Kind, uint32_t{PORT_KIND_HOST_LINK});
    EXPECT_EQ(port_.object.Handle, fds_[0]);
    EXPECT_NE(port_.object.PreExchange, nullptr);
    EXPECT_NE(port_.object.SetExchange, nullptr);
    EXPECT_NE(port_.object.Read, nullptr);
    EXPECT_NE(port_.object.Write, nullptr);
}

TEST_F(HostPortTest, ReadReturnsWhatArrivedWhenTheTimeoutEndsIt)
{
    uint8_t buf[8] = {};
    DeviceSends({0x01, 0x03, 0x02});
    EXPECT_EQ(Read(&conn_, buf, 8), 3);
    EXPECT_EQ(buf[2], 0x02);
    EXPECT_EQ(Read(&conn_, buf, 1), 0); // silence: nothing, not an error
}

TEST_F(HostPortTest, SilenceEndsReadNoSoonerThanTheTimeout)
{
    uint8_t buf[1] = {};
    Clock::time_point start = Clock::now();
    EXPECT_EQ(Read(&conn_, buf, 1), 0);
    EXPECT_GE(Clock::now() - start, milliseconds(port_.timeoutMs - 1));
}

TEST_F(HostPortTest, ReadCollectsBytesThatComeWhileItWaits)
{
    port_.timeoutMs = 5000; // ends when the bytes are in, long before this
    DeviceSends({0x01});
    std::thread device([this] {
        std::this_thread::sleep_for(milliseconds(10));
        DeviceSends({0x03, 0x04});
    });
    uint8_t buf[3] = {};
    int32_t got = Read(&conn_, buf, 3);
    device.join();
    EXPECT_EQ(got, 3);
    EXPECT_EQ(buf[0], 0x01);
    EXPECT_EQ(buf[2], 0x04);
}

TEST_F(HostPortTest, TheTimeoutCountsFromTheCallNotFromTheLastByte)
{
    // A byte every 10 ms for 200 ms: a timer restarted by each byte would
    // wait for all of them.
    constexpr int32_t kBytes = 20;
    std::thread device([this] {
        for (int32_t i = 0; i < kBytes; ++i) {
            DeviceSends({static_cast<uint8_t>(i)});
            std::this_thread::sleep_for(milliseconds(10));
        }
    });
    uint8_t buf[kBytes] = {};
    int32_t got = Read(&conn_, buf, kBytes);
    device.join();
    EXPECT_GE(got, 1);
    EXPECT_LT(got, kBytes);
    EXPECT_EQ(buf[0], 0x00);
}

TEST_F(HostPortTest, ReadTakesNoMoreThanAskedAndLeavesTheRestForTheNext)
{
    uint8_t buf[4] = {};
    DeviceSends({0x11, 0x22, 0x33});
    EXPECT_EQ(Read(&conn_, buf, 1), 1);
    EXPECT_EQ(buf[0], 0x11);
    EXPECT_EQ(Read(nullptr, buf, 2), 2); // a null conn reads the port's handle
    EXPECT_EQ(buf[0], 0x22);
    EXPECT_EQ(buf[1], 0x33);
}

TEST_F(HostPortTest, ReadAndWriteUseTheConnSectionHandle)
{
    // As after the driver's connect: the socket lives in the ConnSection.
    port_.object.Handle = -1;
    const uint8_t frame[] = {0x01, 0x03, 0x00, 0x64};
    EXPECT_EQ(port_.object.Write(&port_.object, &conn_, frame, 4), 4);
    uint8_t got[4] = {};
    ASSERT_EQ(read(fds_[1], got, 4), 4);
    EXPECT_EQ(got[3], 0x64);
    DeviceSends({0x7E});
    uint8_t buf[1] = {};
    EXPECT_EQ(Read(&conn_, buf, 1), 1);
    EXPECT_EQ(Read(nullptr, buf, 1), 0); // no descriptor: nothing
}

TEST_F(HostPortTest, AClosedLineIsAnError)
{
    close(fds_[1]);
    fds_[1] = -1;
    uint8_t buf[2] = {};
    EXPECT_LT(Read(&conn_, buf, 2), 0);
}

TEST_F(HostPortTest, ABrokenLineIsMarkedLostAndSilenceIsNot)
{
    uint8_t buf[2] = {};
    EXPECT_EQ(Read(&conn_, buf, 2), 0);
    EXPECT_FALSE(port_.lost);
    close(fds_[1]);
    fds_[1] = -1;
    EXPECT_LT(Read(&conn_, buf, 2), 0);
    EXPECT_TRUE(port_.lost);
}

// With echo the port reads back what it sent before the driver reads the
// answer, and counts how the echo came back.
TEST_F(HostPortTest, EchoIsStrippedCheckedAndCounted)
{
    struct Case {
        std::vector<uint8_t> echo;
        EchoCounts counts;
        bool answered; // a station answers after the echo
    };
    const uint8_t request[] = {0x01, 0x03, 0x00, 0x64, 0x00, 0x01, 0xC5, 0xD5};
    const Case cases[] = {
        {{0x01, 0x03, 0x00, 0x64, 0x00, 0x01, 0xC5, 0xD5}, {1, 0, 0}, true},
        {{0x01, 0x03, 0x00, 0x64, 0x00, 0x01, 0xC5, 0xD4}, {1, 1, 0}, true}, // last bit flipped
        {{0x00, 0x03, 0x00, 0x64, 0x00, 0x01, 0xC5, 0xD5}, {1, 1, 0}, true}, // first byte
        {{0x01, 0x03, 0x00}, {0, 0, 1}, false},                              // cut short
        {{}, {0, 0, 1}, false},                                              // none
    };
    for (const Case& c : cases) {
        HostPort port;
        port.timeoutMs = 30;
        port.echo = true;
        SetUpHostLink(port, fds_[0]);
        if (!c.echo.empty()) {
            ASSERT_EQ(write(fds_[1], c.echo.data(), c.echo.size()), static_cast<ssize_t>(c.echo.size()));
        }
        if (c.answered) {
            DeviceSends({0x01, 0x03, 0x02, 0x00, 0x2A});
        }
        bool whole = c.answered;
        EXPECT_EQ(port.object.Write(&port.object, &conn_, request, sizeof request), int32_t{sizeof request});
        EXPECT_EQ(port.echoCounts.frames, c.counts.frames);
        EXPECT_EQ(port.echoCounts.collisions, c.counts.collisions);
        EXPECT_EQ(port.echoCounts.missing, c.counts.missing);
        uint8_t answer[5] = {};
        // Only the answer is left for the driver.
        EXPECT_EQ(port.object.Read(&port.object, &conn_, answer, 5), whole ? 5 : 0);
        EXPECT_EQ(answer[4], whole ? 0x2A : 0x00);
        uint8_t sent[sizeof request] = {};
        ASSERT_EQ(read(fds_[1], sent, sizeof sent), static_cast<ssize_t>(sizeof sent));
        uint8_t rest[8];
        while (read(fds_[0], rest, sizeof rest) > 0) { }
    }
}

TEST_F(HostPortTest, SetExchangeMarksTheBracket)
{
    port_.object.PreExchange(&port_.object, 0);
    port_.object.SetExchange(&port_.object, 1);
    EXPECT_TRUE(port_.bracketOpen);
    port_.object.SetExchange(&port_.object, 0);
    EXPECT_FALSE(port_.bracketOpen);
}

TEST_F(HostPortTest, RecordsTheLastRequestAndTheBytesAfterIt)
{
    uint8_t stale[1] = {};
    DeviceSends({0x99});
    EXPECT_EQ(Read(&conn_, stale, 1), 1); // before the request: not its answer
    const uint8_t frame[] = {0x01, 0x03, 0x00, 0x64, 0x00, 0x02, 0x85, 0xD4};
    port_.object.PreExchange(&port_.object, 0);
    EXPECT_EQ(port_.object.Write(&port_.object, &conn_, frame, 8), 8);
    DeviceSends({0x01, 0x83, 0x02});
    uint8_t buf[8] = {};
    EXPECT_EQ(Read(&conn_, buf, 1), 1);
    EXPECT_EQ(Read(&conn_, buf, 4), 2);
    const PortActivity& a = port_.activity;
    EXPECT_TRUE(a.preExchange);
    EXPECT_EQ(a.writes, 1);
    EXPECT_EQ(a.request, std::vector<uint8_t>(frame, frame + 8));
    EXPECT_EQ(a.requestSent, 8);
    EXPECT_EQ(a.answer, (std::vector<uint8_t>{0x01, 0x83, 0x02}));
    EXPECT_FALSE(a.broken);
    port_.activity.Reset();
    EXPECT_FALSE(port_.activity.preExchange);
    EXPECT_EQ(port_.activity.writes, 0);
    EXPECT_TRUE(port_.activity.answer.empty());
}

// A device server's banner that came before the exchange is seen at its
// start and left in the socket (the driver drops it before it sends).
TEST_F(HostPortTest, ABannerWaitingAtTheExchangeIsSeenAndLeftThere)
{
    SetUpHostLink(port_, fds_[0], true);
    const char banner[] = "Device open failure: Value or file not found\r\n";
    ASSERT_EQ(write(fds_[1], banner, sizeof banner - 1), static_cast<ssize_t>(sizeof banner - 1));
    port_.object.PreExchange(&port_.object, 0);
    EXPECT_EQ(std::string(port_.activity.before.begin(), port_.activity.before.end()), banner);
    uint8_t first[6] = {};
    EXPECT_EQ(Read(&conn_, first, 6), 6);
    EXPECT_EQ(std::string(first, first + 6), "Device");
}

// The frames that went on the wire whole, by their station byte; a frame
// the line took only in part is none.
TEST_F(HostPortTest, CountsTheFramesItPutOnTheWire)
{
    const uint8_t one[] = {0x01, 0x03, 0x00, 0x64, 0x00, 0x02, 0x85, 0xD4};
    const uint8_t seven[] = {0x07, 0x06, 0x00, 0x00, 0x00, 0x01, 0x48, 0x6C};
    EXPECT_EQ(port_.object.Write(&port_.object, &conn_, one, 8), 8);
    EXPECT_EQ(port_.object.Write(&port_.object, &conn_, seven, 8), 8);
    EXPECT_EQ(port_.object.Write(&port_.object, &conn_, one, 8), 8);
    close(fds_[1]); // the peer gone: nothing more goes out
    fds_[1] = open("/dev/null", O_RDONLY);
    auto before = std::signal(SIGPIPE, SIG_IGN); // as mbhost runs
    EXPECT_EQ(port_.object.Write(&port_.object, &conn_, one, 8), 0);
    std::signal(SIGPIPE, before);
    EXPECT_EQ(port_.framesSent[1], 2u);
    EXPECT_EQ(port_.framesSent[7], 1u);
    EXPECT_TRUE(port_.activity.writeBroken);
}

// The trace shows a bracket with its frames, labels one without, and leaves
// out a quiet one (the host's own fault-bit reads) that sent nothing.
TEST_F(HostPortTest, TheTraceShowsBracketsThatMeanSomething)
{
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    Trace trace(sink);
    port_.trace = &trace;
    port_.link = "bus";
    auto bracket = [&](bool quiet, bool frame) {
        port_.quietBrackets = quiet;
        port_.object.SetExchange(&port_.object, 1);
        if (frame) {
            const uint8_t b[] = {0x01};
            port_.object.Write(&port_.object, &conn_, b, 1);
        }
        port_.object.SetExchange(&port_.object, 0);
    };
    bracket(true, false);
    bracket(false, false);
    bracket(true, true);
    std::rewind(sink);
    std::string text;
    for (int c = std::fgetc(sink); c != EOF; c = std::fgetc(sink)) {
        text += static_cast<char>(c);
    }
    std::fclose(sink);
    std::vector<std::string> notes;
    for (std::size_t at = 0; (at = text.find(" bus ", at)) != std::string::npos; at += 5) {
        notes.push_back(text.substr(at + 5, text.find('\n', at) - at - 5));
    }
    EXPECT_EQ(notes, (std::vector<std::string>{"[ exchange", "] done, nothing sent", "[ exchange", "tx 01", "] done"}))
        << text;
}

// The driver's connected socket is a blocking one; a device is not. Neither
// may hold Read or Write past the timeout.
class HostPortNeverBlocks : public ::testing::TestWithParam<bool> { };

TEST_P(HostPortNeverBlocks, OnASilentPeerOrAFullLine)
{
    const bool socket = GetParam();
    int fds[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    if (!socket) {
        ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    }
    HostPort port;
    port.timeoutMs = 20;
    SetUpHostLink(port, fds[0], socket);
    uint8_t buf[2] = {};
    EXPECT_EQ(port.object.Read(&port.object, nullptr, buf, 2), 0);
    // Far more than the pair buffers while nobody reads: what went out is returned.
    std::vector<uint8_t> block(8 << 20, 0x55);
    int32_t length = static_cast<int32_t>(block.size());
    int32_t sent = port.object.Write(&port.object, nullptr, block.data(), length);
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, length);
    close(fds[0]);
    close(fds[1]);
}

INSTANTIATE_TEST_SUITE_P(DeviceAndSocket, HostPortNeverBlocks, ::testing::Values(false, true));

// A raw serial device reads 0 bytes when it has none: that is silence; the
// end of the line is an error.
TEST(HostPortSerial, ADeviceWithNothingIsSilentAndItsEndAnError)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string error;
    SerialSettings line;
    int fd = OpenSerial(ptsname(master), line, error);
    ASSERT_GE(fd, 0) << error;
    HostPort port;
    port.timeoutMs = 20;
    SetUpHostLink(port, fd);
    uint8_t buf[3] = {};
    EXPECT_EQ(port.object.Read(&port.object, nullptr, buf, 3), 0);
    const uint8_t answer[] = {0x01, 0x83};
    ASSERT_EQ(write(master, answer, 2), 2);
    EXPECT_EQ(port.object.Read(&port.object, nullptr, buf, 3), 2);
    EXPECT_EQ(buf[1], 0x83);
    close(master);
    EXPECT_LT(port.object.Read(&port.object, nullptr, buf, 1), 0);
    CloseSerial(fd);
}

// A pty has no RS-485 mode: the open says so instead of going on without it.
TEST(HostPortSerial, RsModeOnALineWithoutItIsRefusedWithTheReason)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string error;
    SerialSettings line;
    line.rs485 = true;
    line.rtsBeforeMs = 1;
    EXPECT_LT(OpenSerial(ptsname(master), line, error), 0);
    EXPECT_NE(error.find("in RS-485 mode (TIOCSRS485)"), std::string::npos) << error;
    close(master);
}

// One master per line: another process is refused and told who holds the
// device; the links of this process share it, and the last close frees it.
TEST(HostPortSerial, ADeviceIsHeldByOneProcessAndSharedByItsLinks)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string path = ptsname(master);
    std::string error;
    SerialSettings line;
    int first = OpenSerial(path, line, error);
    ASSERT_GE(first, 0) << error;
    int second = OpenSerial(path, line, error);
    ASSERT_GE(second, 0) << error; // another link of this process
    // Another process: its message comes back through a pipe.
    auto otherProcessOpens = [&]() {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        pid_t child = fork();
        if (child == 0) {
            std::string why;
            int fd = OpenSerial(path, line, why);
            why = (fd >= 0 ? "opened" : why);
            ssize_t n = write(ends[1], why.data(), why.size());
            _exit(n > 0 ? 0 : 1);
        }
        close(ends[1]);
        std::string text;
        char buf[256];
        ssize_t n = 0;
        while ((n = read(ends[0], buf, sizeof buf)) > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        }
        close(ends[0]);
        int status = 0;
        waitpid(child, &status, 0);
        return text;
    };
    std::string refused = otherProcessOpens();
    EXPECT_NE(refused.find("serial device " + path + " is in use by process " + std::to_string(getpid())),
              std::string::npos)
        << refused;
    CloseSerial(first);
    EXPECT_NE(otherProcessOpens().find("in use"), std::string::npos); // the second still holds it
    CloseSerial(second);
    EXPECT_EQ(otherProcessOpens(), "opened");
    close(master);
}

TEST(HostPortTcp, ATcpClientPortWaitsForTheDriverToConnect)
{
    HostPort port;
    SetUpTcpClient(port);
    EXPECT_EQ(port.object.Kind, uint32_t{PORT_KIND_TCP_CLIENT});
    EXPECT_EQ(port.object.Handle, -1);
    EXPECT_EQ(port.object.FlagA, 1u);
    EXPECT_EQ(port.object.FlagB, 1u);
    EXPECT_EQ(port.object.TcpBlock, nullptr);
}

int SocketOption(int fd, int level, int name)
{
    int value = -1;
    socklen_t len = sizeof value;
    return getsockopt(fd, level, name, &value, &len) == 0 ? value : -1;
}

// mbhost's own connection notices a peer gone silent as the driver's does.
TEST(HostPortTcp, TheHostsConnectionTakesKeepAlive)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&sa), len), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    TcpEndpoint peer{sa.sin_addr.s_addr, ntohs(sa.sin_port)};
    std::string error;
    int fd = ConnectTcp(peer, 1000, "loopback", error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_EQ(SocketOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(SocketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), KeepAlive::kIdleS);
    EXPECT_EQ(SocketOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), KeepAlive::kIntervalS);
    EXPECT_EQ(SocketOption(fd, IPPROTO_TCP, TCP_KEEPCNT), KeepAlive::kProbes);
    EXPECT_EQ(SocketOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 11000);
    CloseTcp(fd);
    close(listener);
}

} // namespace
} // namespace mbhost
