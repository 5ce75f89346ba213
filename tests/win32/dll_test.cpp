// mbrtu.dll as the host meets it: loaded by path, PLC_Init found by name, the
// load hook setting the C locale, and the TianHong rate set on a real COM port
// (Wine's, mapped to a pseudo-terminal by com_port.sh). Links no driver code.
#include "mbrtu/host_abi.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::wstring DllPath()
{
    const char* unixPath = std::getenv("MBRTU_DLL");
    std::wstring path = L"Z:";
    for (const char* p = unixPath != nullptr ? unixPath : ""; *p != 0; ++p) {
        path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
    }
    return path;
}

std::wstring Locale()
{
    const wchar_t* name = ::_wsetlocale(LC_ALL, nullptr);
    return name != nullptr ? name : L"";
}

class Dll : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("MBRTU_DLL"), nullptr) << "MBRTU_DLL names the DLL";
        ASSERT_NE(::_wsetlocale(LC_ALL, L"English_United States.1252"), nullptr);
        ASSERT_NE(Locale(), L"C");
        dll_ = ::LoadLibraryW(DllPath().c_str());
        ASSERT_NE(dll_, nullptr) << "error " << ::GetLastError();
        init_ = reinterpret_cast<PlcInitFn>(reinterpret_cast<void*>(::GetProcAddress(dll_, "PLC_Init")));
        ASSERT_NE(init_, nullptr);
        std::memset(&record_, 0, sizeof(record_));
        std::memset(&port_, 0, sizeof(port_));
        record_.TableSize = ENTRY_TABLE_FULL_SIZE;
        record_.Port = &port_;
        port_.Handle = -1;
    }
    void TearDown() override
    {
        if (record_.Initialized != 0) {
            record_.Entries.Exit(&record_, 0);
        }
        if (dll_ != nullptr) {
            ::FreeLibrary(dll_);
        }
        ::_wsetlocale(LC_ALL, L"C");
    }
    void SetProtocol(const char* name)
    {
        for (size_t i = 0; name[i] != 0 && i + 1 < PROTOCOL_NAME_UNITS; ++i) {
            record_.ProtocolName[i] = static_cast<uint8_t>(name[i]);
        }
    }
    HMODULE dll_ = nullptr;
    PlcInitFn init_ = nullptr;
    DriverRecord record_;
    PortObject port_;
};

TEST_F(Dll, LoadingAndEveryNewThreadSetTheCLocale)
{
    EXPECT_EQ(Locale(), L"C") << "process attach";
    ASSERT_NE(::_wsetlocale(LC_ALL, L"English_United States.1252"), nullptr);
    std::thread([] {}).join();
    EXPECT_EQ(Locale(), L"C") << "thread attach";
}

TEST_F(Dll, PlcInitFillsTheTableAndOnlyItIsExported)
{
    EXPECT_EQ(::GetProcAddress(dll_, "PLC_Exit"), nullptr);
    EXPECT_EQ(::GetProcAddress(dll_, "_PLC_Init"), nullptr);
    SetProtocol("ModBus RTU Slave");
    ASSERT_EQ(init_(&record_, 0), 1);
    EXPECT_EQ(record_.Initialized, 1u);
    EXPECT_NE(record_.Status, nullptr);
    EXPECT_NE(record_.Entries.ReadWrite, nullptr);
    EXPECT_NE(record_.Entries.ParseAddress, nullptr);
    EXPECT_EQ(record_.Entries.Open(&record_, 0, 0), 1);
    EXPECT_EQ(record_.Entries.Close(&record_, 0, 0), 1);
    EXPECT_EQ(record_.Entries.Exit(&record_, 0), 1);
    EXPECT_EQ(record_.Initialized, 0u);
    EXPECT_EQ(record_.Status, nullptr);
}

TEST_F(Dll, TianHongSetsTheComPortRate)
{
    const char* com = std::getenv("MBRTU_TEST_COM");
    if (com == nullptr) {
        GTEST_SKIP() << "no COM port mapped (run through com_port.sh)";
    }
    const HANDLE handle = ::CreateFileA((std::string("\\\\.\\") + com).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << com;
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    ASSERT_TRUE(::GetCommState(handle, &dcb));
    dcb.BaudRate = 19200;
    ASSERT_TRUE(::SetCommState(handle, &dcb));

    SetProtocol("TianHong");
    port_.Handle = static_cast<int32_t>(reinterpret_cast<intptr_t>(handle));
    EXPECT_EQ(init_(&record_, 0), 1);

    DCB back{};
    back.DCBlength = sizeof(back);
    ASSERT_TRUE(::GetCommState(handle, &back));
    // Wine sets a rate that no standard one matches as 38400 on a tty.
    const bool wine = ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
    EXPECT_EQ(back.BaudRate, wine ? 38400u : 9400u);
    EXPECT_EQ(back.ByteSize, dcb.ByteSize) << "the other settings stay";
    ::CloseHandle(handle);
}

} // namespace
