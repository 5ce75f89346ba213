#include "host_port.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace mbhost {
namespace {

// A port on one end of a socket pair; the test plays the device on the other.
class HostPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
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

TEST_F(HostPortTest, SetExchangeMarksTheBracket)
{
    port_.object.PreExchange(&port_.object, 0);
    port_.object.SetExchange(&port_.object, 1);
    EXPECT_TRUE(port_.bracketOpen);
    port_.object.SetExchange(&port_.object, 0);
    EXPECT_FALSE(port_.bracketOpen);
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

} // namespace
} // namespace mbhost
