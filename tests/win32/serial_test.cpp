// The Win32 backend's serial calls: refusals on handles that are no port, and
// a real COM port (Wine's, mapped to a pseudo-terminal by com_port.sh).
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

TEST(Win32Serial, CallsOnHandlesThatAreNoPortFail)
{
    for (const int32_t handle : {-1, 0}) {
        platform::Dcb dcb{};
        EXPECT_EQ(platform::GetCommState(handle, &dcb), 0) << handle;
        dcb.BaudRate = 9600;
        EXPECT_EQ(platform::SetCommState(handle, &dcb), 0) << handle;
        EXPECT_EQ(platform::PurgeComm(handle, PURGE_RXCLEAR), 0) << handle;
        EXPECT_EQ(platform::DiscardInput(handle), -1) << handle;
    }
    EXPECT_EQ(platform::GetCommState(-1, nullptr), 0);
    EXPECT_EQ(platform::SetCommState(-1, nullptr), 0);
}

// The host's side: it opens the port and hands the driver its handle.
class ComPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* com = std::getenv("MBRTU_TEST_COM");
        const char* peer = std::getenv("MBRTU_TEST_PEER");
        if (com == nullptr || peer == nullptr) {
            GTEST_SKIP() << "no COM port mapped (run through com_port.sh)";
        }
        port_ = ::CreateFileA((std::string("\\\\.\\") + com).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(port_, INVALID_HANDLE_VALUE) << com;
        // The pty's other end, through Wine's drive of the Linux root.
        peer_ = ::CreateFileA((std::string("Z:") + peer).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(peer_, INVALID_HANDLE_VALUE) << peer;
    }
    void TearDown() override
    {
        if (peer_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(peer_);
        }
        if (port_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(port_);
        }
    }
    int32_t Handle() const { return static_cast<int32_t>(reinterpret_cast<intptr_t>(port_)); }
    DWORD Pending()
    {
        DWORD errors = 0;
        COMSTAT status{};
        EXPECT_TRUE(::ClearCommError(port_, &errors, &status));
        return status.cbInQue;
    }
    HANDLE port_ = INVALID_HANDLE_VALUE;
    HANDLE peer_ = INVALID_HANDLE_VALUE;
};

// Only the rate is the driver's business (a pty keeps no parity or size).
TEST_F(ComPort, CommStateRoundTripsTheRate)
{
    platform::Dcb dcb{};
    ASSERT_EQ(platform::GetCommState(Handle(), &dcb), 1);
    EXPECT_EQ(dcb.DCBlength, sizeof(platform::Dcb));
    for (const uint32_t rate : {19200u, 9600u, 115200u}) {
        dcb.BaudRate = rate;
        ASSERT_EQ(platform::SetCommState(Handle(), &dcb), 1) << rate;
        platform::Dcb back{};
        ASSERT_EQ(platform::GetCommState(Handle(), &back), 1) << rate;
        EXPECT_EQ(back.BaudRate, rate);
        dcb = back;
    }
}

TEST_F(ComPort, PurgeDiscardsPendingInput)
{
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(peer_, "xyz", 3, &written, nullptr));
    // The bytes cross the pty pair asynchronously: wait for them, bounded.
    for (int i = 0; i < 200 && Pending() < 3; ++i) {
        ::Sleep(5);
    }
    ASSERT_EQ(Pending(), 3u);
    EXPECT_EQ(platform::PurgeComm(Handle(), PURGE_RXCLEAR), 1);
    EXPECT_EQ(platform::PurgeComm(Handle(), PURGE_TXCLEAR), 1);
    EXPECT_EQ(Pending(), 0u);
}

// A COM handle is no socket: DiscardInput purges its input.
TEST_F(ComPort, DiscardInputPurgesPendingInput)
{
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(peer_, "xyz", 3, &written, nullptr));
    for (int i = 0; i < 200 && Pending() < 3; ++i) {
        ::Sleep(5);
    }
    ASSERT_EQ(Pending(), 3u);
    EXPECT_EQ(platform::DiscardInput(Handle()), 3) << "says how much it dropped";
    EXPECT_EQ(Pending(), 0u);
    EXPECT_EQ(platform::DiscardInput(Handle()), 0);
}

} // namespace
