// The POSIX backend on a real pseudo-terminal: rates set through termios2,
// 9400 baud included, and the TianHong variant's PLC_Init setting it.
#include "mbrtu/host_abi.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <asm/termbits.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

extern "C" int posix_openpt(int flags);
extern "C" int grantpt(int fd);
extern "C" int unlockpt(int fd);
extern "C" char* ptsname(int fd);

namespace {

// Gives each test its own terminal pair: the slave is the handle the platform calls get, the
// master stands for the far end of the line.
class Pty : public ::testing::Test {
protected:
    // The slave can only be opened once grantpt and unlockpt have run on the master. O_NOCTTY
    // keeps either end from becoming the test's controlling terminal.
    void SetUp() override
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
    }
    void TearDown() override
    {
        ::close(slave_);
        ::close(master_);
    }
    // TCGETS2 reports c_ospeed as a plain number, so a rate without a B constant can be compared
    // directly.
    uint32_t OutputSpeed()
    {
        termios2 tio{};
        EXPECT_EQ(ioctl(slave_, TCGETS2, &tio), 0);
        return tio.c_ospeed;
    }
    // gtest runs TearDown even when SetUp stops at a failed assertion; a descriptor still at -1
    // then makes close fail harmlessly.
    int master_ = -1;
    int slave_ = -1;
};

TEST_F(Pty, SetCommStateAppliesAnyRateExactly)
{
    platform::Dcb dcb{};
    // Reading the state first keeps the other Dcb fields as the line has them, so only the rate
    // changes.
    ASSERT_EQ(platform::GetCommState(slave_, &dcb), 1);
    dcb.BaudRate = 9400;
    ASSERT_EQ(platform::SetCommState(slave_, &dcb), 1);
    EXPECT_EQ(OutputSpeed(), 9400u);
    platform::Dcb back{};
    ASSERT_EQ(platform::GetCommState(slave_, &back), 1);
    EXPECT_EQ(back.BaudRate, 9400u);
}

TEST_F(Pty, PurgeDiscardsPendingInput)
{
    const char junk[] = "xyz";
    ASSERT_EQ(::write(master_, junk, 3), 3);
    ::usleep(0);
    EXPECT_EQ(platform::PurgeComm(slave_, platform::PURGE_RXCLEAR), 1);
    EXPECT_EQ(platform::PurgeComm(slave_, platform::PURGE_TXCLEAR), 1);
    int pending = -1;
    ASSERT_EQ(ioctl(slave_, FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 0);
}

// As a Modbus line is: raw, so that input counts byte by byte, not by line.
TEST_F(Pty, DiscardInputDropsWhatATerminalHolds)
{
    termios2 tio{};
    ASSERT_EQ(ioctl(slave_, TCGETS2, &tio), 0);
    // With ICANON set, FIONREAD would not count five bytes without a newline; with ECHO set, they
    // would also travel back to the master.
    tio.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    tio.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
    ASSERT_EQ(ioctl(slave_, TCSETS2, &tio), 0);
    EXPECT_EQ(platform::DiscardInput(slave_), 0) << "nothing there";
    // Bytes written to the master reach the slave's input queue asynchronously, hence the short
    // sleep before the discard.
    ASSERT_EQ(::write(master_, "stale", 5), 5);
    ::usleep(1000);
    EXPECT_EQ(platform::DiscardInput(slave_), 5) << "says how much it dropped";
    int pending = -1;
    ASSERT_EQ(ioctl(slave_, FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 0);
}

// A socket cannot be purged: what arrived is read and dropped, without
// waiting, and never more than the limit from a peer that keeps sending.
TEST(Socket, DiscardInputReadsWhatArrivedWithoutWaiting)
{
    // pair[1] plays the sending peer, pair[0] is the handle under test.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const std::vector<uint8_t> stale(3000, 0x5A);
    ASSERT_EQ(::write(pair[1], stale.data(), stale.size()), static_cast<ssize_t>(stale.size()));
    EXPECT_EQ(platform::DiscardInput(pair[0]), 3000);
    int pending = -1;
    ASSERT_EQ(ioctl(pair[0], FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(platform::DiscardInput(pair[0]), 0) << "an empty socket returns at once";
    // O_NONBLOCK belongs to the open file description, so a flag left set by the discard would
    // change every later read on this socket.
    const int flags = ::fcntl(pair[0], F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0) << "the socket stays blocking";

    // More than the limit waiting: the limit is dropped, the rest stays.
    const int32_t more = platform::kDiscardLimit + 4096;
    // Nobody reads while the flood is written, so both buffers must hold it whole or the blocking
    // write would never return. The factor 4 leaves room for the kernel's own bookkeeping, which
    // counts against the buffer size.
    int buffer = 4 * more;
    ASSERT_EQ(::setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer), 0);
    ASSERT_EQ(::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer), 0);
    const std::vector<uint8_t> flood(static_cast<size_t>(more), 0xA5);
    ASSERT_EQ(::write(pair[1], flood.data(), flood.size()), static_cast<ssize_t>(flood.size()));
    const int32_t dropped = platform::DiscardInput(pair[0]);
    EXPECT_GE(dropped, platform::kDiscardLimit);
    // The count may pass the limit by up to 511 bytes. As limit + 4096 bytes were sent, between
    // 3585 and 4096 of them stay queued.
    EXPECT_LT(dropped, platform::kDiscardLimit + 512);
    ASSERT_EQ(ioctl(pair[0], FIONREAD, &pending), 0);
    EXPECT_GT(pending, 0);
    EXPECT_LE(pending, more - platform::kDiscardLimit + 512);
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(Socket, DiscardInputOnAClosedHandleFails)
{
    // A duplicate closed at once yields a descriptor number that was just valid and is no longer
    // open.
    int fd = ::dup(0);
    ::close(fd);
    EXPECT_EQ(platform::DiscardInput(fd), -1);
}

TEST_F(Pty, GetCommStateFailsOnAHandleThatIsNoTerminal)
{
    platform::Dcb dcb{};
    EXPECT_EQ(platform::GetCommState(-1, &dcb), 0);
}

TEST_F(Pty, TianHongInitSetsTheLineTo9400)
{
    DriverRecord record;
    PortObject port;
    std::memset(&record, 0, sizeof(record));
    std::memset(&port, 0, sizeof(port));
    const char16_t name[] = u"TianHong";
    // sizeof counts the terminator too: 9 UTF-16 units, 18 bytes.
    std::memcpy(record.ProtocolName, name, sizeof(name));
    record.TableSize = ENTRY_TABLE_FULL_SIZE;
    record.Port = &port;
    port.Handle = slave_;
    ASSERT_EQ(PLC_Init(&record, 0), 1);
    // EXPECT rather than ASSERT: a wrong rate must not skip Exit, which needs record and port
    // while they are still in scope.
    EXPECT_EQ(OutputSpeed(), 9400u);
    record.Entries.Exit(&record, 0);
}

} // namespace
