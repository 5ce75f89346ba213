// The DLL on a real serial line under Wine: a host that opens COMn with the
// Win32 comm calls and polls mbsim's stations through the driver's slots.
// mbsim_com.sh runs mbsim with station 1, holding registers 100 and 101 set
// to 0x1234 and 0xABCD; station 9 is not on the bus. Links no driver code.
#include "mbrtu/host_abi.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Plays the host on a serial line. SerialLine opens and sets up the COM port, loads the DLL, fills
// a DriverRecord and a PortObject with callbacks, then runs PLC_Init and Open, so a test starts
// with a driver ready to poll. A ReadWrite call comes back into Read and Write here, which use the
// global g_port and ignore the handle in the record; only one fixture can therefore be live at a
// time. TearDown undoes the steps in reverse: Close, Exit, unload, and the port last.
HANDLE g_port = INVALID_HANDLE_VALUE; // the one COM port of this program

int32_t MBRTU_CALL PreExchange(PortObject*, int32_t) { return 1; }
int32_t MBRTU_CALL SetExchange(PortObject*, int32_t) { return 1; }

int32_t MBRTU_CALL Read(PortObject*, ConnSection*, uint8_t* bytes, int32_t length)
{
    DWORD got = 0;
    // On a COM port ReadFile also succeeds when the timeout ends it early, so the count may be
    // anything from 0 to length. A failed call gives 0 too, and looks the same to the driver as
    // silence.
    return ::ReadFile(g_port, bytes, static_cast<DWORD>(length), &got, nullptr) ? static_cast<int32_t>(got) : 0;
}

int32_t MBRTU_CALL Write(PortObject*, ConnSection*, const uint8_t* bytes, int32_t length)
{
    DWORD sent = 0;
    // Failure is reported as 0 bytes sent, never as a negative number.
    return ::WriteFile(g_port, bytes, static_cast<DWORD>(length), &sent, nullptr) ? static_cast<int32_t>(sent) : 0;
}

std::wstring DllPath()
{
    const char* unixPath = std::getenv("MBRTU_DLL");
    std::wstring path = L"Z:";
    for (const char* p = unixPath != nullptr ? unixPath : ""; *p != 0; ++p) {
        // /tmp/a.dll becomes Z:\tmp\a.dll, Z: being Wine's drive for the Linux root.
        path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
    }
    return path;
}

// Station, whole holding registers, the address in the high half.
uint32_t HoldingRegs(uint8_t station)
{
    // One byte for each part: station in bits 0-7, data type in 8-15, area in 16-23, packed bit in
    // 24-31. The register address is a separate argument of ReadWrite.
    return station | (uint32_t{DATA_TYPE_WORD} << 8) | (uint32_t{AREA_HOLDING_REGS} << 16) |
           (uint32_t{PACKED_BIT_NONE} << 24);
}

class SerialLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* com = std::getenv("MBRTU_TEST_COM");
        // A missing port is a failure here, not a skip.
        ASSERT_NE(com, nullptr) << "run through mbsim_com.sh";
        g_port = ::CreateFileA((std::string("\\\\.\\") + com).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(g_port, INVALID_HANDLE_VALUE) << com;
        DCB dcb{};
        dcb.DCBlength = sizeof(dcb);
        ASSERT_TRUE(::GetCommState(g_port, &dcb));
        dcb.BaudRate = 19200;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        ASSERT_TRUE(::SetCommState(g_port, &dcb));
        COMMTIMEOUTS timeouts{};
        // The other fields stay zero, so the limit does not depend on the length: if 7 bytes are
        // asked for and 5 come, Read returns 5 after 300 ms. With this field zero as well, a read
        // from a silent station would never end.
        timeouts.ReadTotalTimeoutConstant = 300; // the port's own timeout ends a Read
        ASSERT_TRUE(::SetCommTimeouts(g_port, &timeouts));

        dll_ = ::LoadLibraryW(DllPath().c_str());
        ASSERT_NE(dll_, nullptr) << "error " << ::GetLastError();
        const auto init = reinterpret_cast<PlcInitFn>(reinterpret_cast<void*>(::GetProcAddress(dll_, "PLC_Init")));
        ASSERT_NE(init, nullptr);

        std::memset(&record_, 0, sizeof(record_));
        std::memset(&port_, 0, sizeof(port_));
        const char name[] = "ModBus RTU Slave";
        // The terminator is not copied; the memset above has already put zeros after the name.
        for (size_t i = 0; name[i] != 0; ++i) {
            record_.ProtocolName[i] = static_cast<uint8_t>(name[i]);
        }
        record_.DefaultStation = 1;
        record_.Conn.BaudRate = 19200;
        record_.RetryCount = 1;
        record_.RetryDelayMs = 10;
        record_.TableSize = ENTRY_TABLE_FULL_SIZE;
        record_.Port = &port_;
        // For the driver's own calls on the port; the callbacks do not look at it. The narrowing
        // is harmless, as Windows handles have 32 significant bits.
        port_.Handle = static_cast<int32_t>(reinterpret_cast<intptr_t>(g_port));
        port_.PreExchange = &PreExchange;
        port_.SetExchange = &SetExchange;
        port_.Read = &Read;
        port_.Write = &Write;
        // The record and the callbacks must be complete by now, and Open can be called only after
        // PLC_Init has filled the table.
        ASSERT_EQ(init(&record_, 0), 1);
        ASSERT_EQ(record_.Entries.Open(&record_, 0, 0), 1);
    }
    void TearDown() override
    {
        if (record_.Initialized != 0) {
            record_.Entries.Close(&record_, 0, 0);
            record_.Entries.Exit(&record_, 0);
        }
        if (dll_ != nullptr) {
            ::FreeLibrary(dll_);
        }
        if (g_port != INVALID_HANDLE_VALUE) {
            ::CloseHandle(g_port);
            // g_port outlives the fixture, so it is reset to keep a later TearDown from closing a
            // stale handle.
            g_port = INVALID_HANDLE_VALUE;
        }
    }
    bool StationFaulty(uint8_t station) const
    {
        // One bit per station, lowest bit first: station 9 is bit 1 of byte 1, station 1 is bit 1
        // of byte 0.
        return (record_.StationFaultBits[station / 8] >> (station % 8) & 1) != 0;
    }
    HMODULE dll_ = nullptr;
    DriverRecord record_;
    PortObject port_;
};

TEST_F(SerialLine, ReadsWritesAndReadsBackHoldingRegisters)
{
    uint16_t values[2] = {0, 0};
    ASSERT_EQ(record_.Entries.ReadWrite(&record_, HoldingRegs(1), 100, RW_READ, values, 2, 0), 1);
    EXPECT_EQ(values[0], 0x1234);
    EXPECT_EQ(values[1], 0xABCD);
    EXPECT_FALSE(StationFaulty(1));

    // Two of the values have the top bit set, which shows that registers pass through as unsigned
    // 16-bit numbers. Writing at 200 leaves the preset registers 100 and 101 alone; the other test
    // reads 100 too.
    uint16_t written[3] = {7, 0x8000, 0xFFFF};
    ASSERT_EQ(record_.Entries.ReadWrite(&record_, HoldingRegs(1), 200, RW_WRITE, written, 3, 0), 1);
    // Starts at zero, so the values checked below must come from the second read.
    uint16_t back[3] = {0, 0, 0};
    ASSERT_EQ(record_.Entries.ReadWrite(&record_, HoldingRegs(1), 200, RW_READ, back, 3, 0), 1);
    EXPECT_EQ(back[0], 7);
    EXPECT_EQ(back[1], 0x8000);
    EXPECT_EQ(back[2], 0xFFFF);
}

TEST_F(SerialLine, AStationOffTheBusFailsAndIsMarked)
{
    uint16_t values[1] = {0};
    // Nobody answers for station 9, so Read runs into the port's timeout and the call returns 0.
    EXPECT_EQ(record_.Entries.ReadWrite(&record_, HoldingRegs(9), 0, RW_READ, values, 1, 0), 0);
    EXPECT_TRUE(StationFaulty(9));
    EXPECT_FALSE(StationFaulty(1));

    // The line still serves station 1 after the purge that followed the failure.
    ASSERT_EQ(record_.Entries.ReadWrite(&record_, HoldingRegs(1), 100, RW_READ, values, 1, 0), 1);
    // The same buffer held 0 before the failed read, so this value was delivered by the later one.
    EXPECT_EQ(values[0], 0x1234);
}

} // namespace
