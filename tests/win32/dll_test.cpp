// mbrtu.dll as the host meets it: loaded by path, PLC_Init found by name, the
// load hook setting the C locale, and the TianHong rate set on a real COM port
// (Wine's, mapped to a pseudo-terminal by com_port.sh), and the Ethernet
// variant over Winsock on loopback. Links no driver code.
#include "loopback_listener.h"
#include "mbrtu/host_abi.h"

#include <gtest/gtest.h>

// Winsock must come before windows.h.
#include <winsock2.h>

#include <windows.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives the DLL through its C entry points alone. The Dll fixture loads it from the path in
// MBRTU_DLL, fetches PLC_Init and prepares a zeroed DriverRecord tied to a PortObject. PLC_Init
// fills record_.Entries, and from then on the tests call Open, ReadWrite, Close and Exit through
// that table. The base fixture leaves PLC_Init to the test, which first sets the protocol name
// and, where needed, the port handle. EthernetDll adds a loopback listener and socket callbacks
// and calls PLC_Init in its own SetUp, so its tests begin with Open.
std::wstring DllPath()
{
    const char* unixPath = std::getenv("MBRTU_DLL");
    std::wstring path = L"Z:";
    for (const char* p = unixPath != nullptr ? unixPath : ""; *p != 0; ++p) {
        // Wine's Z: drive is the Linux root, so /tmp/a.dll becomes Z:\tmp\a.dll. Each byte is
        // widened by itself, which suits ASCII paths.
        path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
    }
    return path;
}

std::wstring Locale()
{
    // A null locale argument only queries the current setting and changes nothing.
    const wchar_t* name = ::_wsetlocale(LC_ALL, nullptr);
    return name != nullptr ? name : L"";
}

class Dll : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("MBRTU_DLL"), nullptr) << "MBRTU_DLL names the DLL";
        // Moves the process away from the C locale before the load, so that a C locale seen
        // afterwards must come from the DLL. This works because both sides share one C runtime;
        // each runtime keeps its own locale.
        ASSERT_NE(::_wsetlocale(LC_ALL, L"English_United States.1252"), nullptr);
        ASSERT_NE(Locale(), L"C");
        dll_ = ::LoadLibraryW(DllPath().c_str());
        ASSERT_NE(dll_, nullptr) << "error " << ::GetLastError();
        // The step through void* avoids compiler warnings about casting between unrelated function
        // types.
        init_ = reinterpret_cast<PlcInitFn>(reinterpret_cast<void*>(::GetProcAddress(dll_, "PLC_Init")));
        ASSERT_NE(init_, nullptr);
        std::memset(&record_, 0, sizeof(record_));
        std::memset(&port_, 0, sizeof(port_));
        record_.TableSize = ENTRY_TABLE_FULL_SIZE;
        record_.Port = &port_;
        // -1 means no connection. The zero left by memset would read as a handle number.
        port_.Handle = -1;
    }
    void TearDown() override
    {
        if (record_.Initialized != 0) {
            record_.Entries.Exit(&record_, 0);
        }
        // The entry table points into the DLL, so Exit has to run before the library is unloaded.
        if (dll_ != nullptr) {
            ::FreeLibrary(dll_);
        }
        ::_wsetlocale(LC_ALL, L"C");
    }
    // Call it before PLC_Init and once per record. It copies at most PROTOCOL_NAME_UNITS - 1
    // characters and writes no terminator: the zero after the name comes from the memset in SetUp,
    // so a second, shorter name would keep the tail of the first.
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
    // The thread body is empty because starting a thread is enough: the loader calls the DLL's
    // entry point before the body runs. The locale is process-wide by default, so the change shows
    // here after the join.
    std::thread([] {}).join();
    EXPECT_EQ(Locale(), L"C") << "thread attach";
}

TEST_F(Dll, PlcInitFillsTheTableAndOnlyItIsExported)
{
    EXPECT_EQ(::GetProcAddress(dll_, "PLC_Exit"), nullptr);
    // The underscore form is how a 32-bit build would decorate a cdecl name; the host looks for
    // the plain one.
    EXPECT_EQ(::GetProcAddress(dll_, "_PLC_Init"), nullptr);
    SetProtocol("ModBus RTU Slave");
    ASSERT_EQ(init_(&record_, 0), 1);
    EXPECT_EQ(record_.Initialized, 1u);
    EXPECT_NE(record_.Status, nullptr);
    EXPECT_NE(record_.Entries.ReadWrite, nullptr);
    EXPECT_NE(record_.Entries.ParseAddress, nullptr);
    // port_.Handle is still -1 here, and with this protocol Open and Close return 1 all the same.
    EXPECT_EQ(record_.Entries.Open(&record_, 0, 0), 1);
    EXPECT_EQ(record_.Entries.Close(&record_, 0, 0), 1);
    EXPECT_EQ(record_.Entries.Exit(&record_, 0), 1);
    // Exit clears Initialized, which also keeps TearDown from calling Exit a second time.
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
    // A known starting rate that differs from both results accepted below, so the final check
    // proves that the driver changed it.
    dcb.BaudRate = 19200;
    ASSERT_TRUE(::SetCommState(handle, &dcb));

    SetProtocol("TianHong");
    // Windows handles have only 32 significant bits, so the narrowing loses nothing. It must
    // precede PLC_Init, which sets the rate itself; this test never calls Open.
    port_.Handle = static_cast<int32_t>(reinterpret_cast<intptr_t>(handle));
    EXPECT_EQ(init_(&record_, 0), 1);

    DCB back{};
    back.DCBlength = sizeof(back);
    ASSERT_TRUE(::GetCommState(handle, &back));
    // Wine sets a rate that no standard one matches as 38400 on a tty.
    const bool wine = ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
    // Only Wine's ntdll exports wine_get_version, so its presence picks the expected rate.
    EXPECT_EQ(back.BaudRate, wine ? 38400u : 9400u);
    EXPECT_EQ(back.ByteSize, dcb.ByteSize) << "the other settings stay";
    ::CloseHandle(handle);
}

// The host's TCP port: Winsock started by the host, a station listening on
// loopback, and Read and Write on the socket the driver left in the ConnSection.
class EthernetDll : public Dll {
protected:
    void SetUp() override
    {
        Dll::SetUp();
        // A failed ASSERT in Dll::SetUp returns from that function only. Without this check the
        // set-up would go on and call a null init_.
        if (HasFatalFailure()) {
            return;
        }
        uint16_t port = 0;
        ASSERT_NO_FATAL_FAILURE(test::ListenOnLoopback(listener_, port));

        SetProtocol("ModBus RTU Slave(ETH)");
        record_.DefaultStation = 1;
        record_.RetryCount = 1;
        record_.Conn.BaudRate = 9600;
        record_.Conn.ConnectTimeoutMs = 2000;
        const uint8_t loopback[4] = {127, 0, 0, 1}; // first octet lowest
        // The bytes lie in memory as 7F 00 00 01, which is also network order. TcpPort below is in
        // host order, as ListenOnLoopback returns it.
        std::memcpy(&record_.Conn.Ipv4, loopback, sizeof(loopback));
        record_.Conn.TcpPort = port;
        port_.Kind = PORT_KIND_TCP_CLIENT;
        port_.FlagA = 1;
        port_.FlagB = 1;
        port_.PreExchange = [](PortObject*, int32_t) -> int32_t { return 1; };
        port_.SetExchange = [](PortObject*, int32_t) -> int32_t { return 1; };
        port_.Read = &Read;
        port_.Write = &Write;
        ASSERT_EQ(init_(&record_, 0), 1);
    }
    void TearDown() override
    {
        test::StopListening(listener_);
        Dll::TearDown();
    }
    // Going through uint32_t stops a handle with its top bit set from being sign-extended into a
    // 64-bit SOCKET.
    static SOCKET SocketOf(int32_t handle) { return static_cast<SOCKET>(static_cast<uint32_t>(handle)); }
    static int32_t MBRTU_CALL Read(PortObject*, ConnSection* conn, uint8_t* bytes, int32_t length)
    {
        // Winsock takes this timeout as a DWORD in milliseconds, not as a timeval. It applies to
        // each recv, so it starts anew with every piece that arrives.
        const DWORD timeoutMs = 2000;
        ::setsockopt(SocketOf(conn->Handle), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
                     sizeof(timeoutMs));
        int32_t got = 0;
        while (got < length) {
            const int n = ::recv(SocketOf(conn->Handle), reinterpret_cast<char*>(bytes) + got, length - got, 0);
            // Zero means the peer closed, a negative value an error or a timeout. Either way the
            // caller gets the count gathered so far, which may be 0.
            if (n <= 0) {
                break;
            }
            got += n;
        }
        return got;
    }
    static int32_t MBRTU_CALL Write(PortObject*, ConnSection* conn, const uint8_t* bytes, int32_t length)
    {
        // A failed send is passed on as -1, whereas Read reports failure as a short count.
        return ::send(SocketOf(conn->Handle), reinterpret_cast<const char*>(bytes), length, 0);
    }
    // Runs fn with the C runtime's standard output going to a file; returns the text.
    template <typename Fn> static std::string CaptureStdout(Fn fn)
    {
        char dir[MAX_PATH];
        char path[MAX_PATH];
        EXPECT_NE(::GetTempPathA(MAX_PATH, dir), 0u);
        // With 0 as its number argument this call also creates the file, so _open below needs no
        // create flag.
        EXPECT_NE(::GetTempFileNameA(dir, "mbr", 0, path), 0u);
        // Text buffered earlier must go to the real output, not into the capture.
        std::fflush(stdout);
        const int saved = ::_dup(1);
        // Binary mode keeps line ends as they were written; text mode would turn \r\n into \r\r\n.
        const int file = ::_open(path, _O_WRONLY | _O_TRUNC | _O_BINARY);
        ::_dup2(file, 1);
        fn();
        // Pushes out what fn printed while descriptor 1 still points at the file.
        std::fflush(stdout);
        ::_dup2(saved, 1);
        ::_close(file);
        ::_close(saved);
        std::string text;
        if (FILE* f = std::fopen(path, "rb")) {
            char buffer[512];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) {
                text.append(buffer, n);
            }
            std::fclose(f);
        }
        ::DeleteFileA(path);
        return text;
    }
    SOCKET listener_ = INVALID_SOCKET;
};

TEST_F(EthernetDll, OpenReadsRegistersOverTheStreamAndCloses)
{
    // Station 1 answers one read of two holding registers at 100.
    std::vector<uint8_t> request;
    // The station needs its own thread because ReadWrite does not return until the answer has
    // come.
    std::thread station([&] {
        const SOCKET peer = ::accept(listener_, nullptr, nullptr);
        if (peer == INVALID_SOCKET) {
            return;
        }
        request.resize(8);
        int got = 0;
        while (got < 8) {
            const int n = ::recv(peer, reinterpret_cast<char*>(request.data()) + got, 8 - got, 0);
            if (n <= 0) {
                break;
            }
            got += n;
        }
        // Cuts the buffer to what arrived, so a short request fails the comparison instead of
        // being padded with zeros.
        request.resize(static_cast<size_t>(got));
        // Station 1, function 3, four data bytes, the registers 0x1234 and 0xABCD high byte first,
        // then the CRC.
        const uint8_t answer[] = {0x01, 0x03, 0x04, 0x12, 0x34, 0xAB, 0xCD, 0x00, 0x20};
        ::send(peer, reinterpret_cast<const char*>(answer), sizeof(answer), 0);
        ::closesocket(peer);
    });

    ASSERT_EQ(record_.Entries.Open(&record_, 0, 0), 1);
    EXPECT_NE(port_.Handle, -1);
    // The Read and Write callbacks take the socket from the ConnSection, so Open has to store it
    // there as well as in the port.
    EXPECT_EQ(record_.Conn.Handle, port_.Handle);

    // Station 1, holding registers, whole registers, address 100.
    const uint32_t low = 0x01u | (uint32_t{DATA_TYPE_WORD} << 8) | (uint32_t{AREA_HOLDING_REGS} << 16) |
                         (uint32_t{PACKED_BIT_NONE} << 24);
    uint16_t values[2] = {0, 0};
    EXPECT_EQ(record_.Entries.ReadWrite(&record_, low, 100, RW_READ, values, 2, 0), 1);
    // The thread fills request, so it may be read only after the join.
    station.join();
    // Station 1, function 3, address 0x0064 = 100, count 2, then the CRC with its low byte first.
    EXPECT_EQ(request, (std::vector<uint8_t>{0x01, 0x03, 0x00, 0x64, 0x00, 0x02, 0x85, 0xD4}));
    EXPECT_EQ(values[0], 0x1234);
    EXPECT_EQ(values[1], 0xABCD);

    EXPECT_EQ(record_.Entries.Close(&record_, 0, 0), 1);
    EXPECT_EQ(port_.Handle, -1);
    EXPECT_EQ(record_.Conn.Handle, -1) << "no connection: the old number may soon be another socket's";
    EXPECT_EQ(port_.TcpBlock, nullptr);
}

// Winsock shows a refused connect in the exception set only; the driver
// watches it, so the refusal ends the connect at once with the getsockopt
// line, as on POSIX, long before the connect timeout.
TEST_F(EthernetDll, ARefusedConnectFailsAtOnceWithTheGetsockoptLine)
{
    // The port number stays in record_.Conn, but nothing listens on it any more, so the connect is
    // refused.
    ASSERT_EQ(::closesocket(listener_), 0);
    listener_ = INVALID_SOCKET;
    record_.Conn.ConnectTimeoutMs = 30000;
    // -1 is neither success nor failure, so the 0 expected below must come from Open.
    int32_t result = -1;
    const std::string out = CaptureStdout([&] { result = record_.Entries.Open(&record_, 0, 0); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(port_.Handle, -1);
    EXPECT_EQ(record_.Conn.Handle, -1);
    // rfind with position 0 matches only at the start of the text, so this must be the first line
    // printed. 10061 is WSAECONNREFUSED.
    EXPECT_EQ(out.rfind("[136] [TCP_OneConnect_NoBlock] the getsockopt FALSE  error is 10061\r\n", 0), 0u) << out;
    // The match stops before the errno value, which is left open.
    EXPECT_NE(out.find("\r\n[155] [TCP_OneConnect_NoBlock] the bRet FALSE errno is "), std::string::npos) << out;
    EXPECT_EQ(record_.Entries.Close(&record_, 0, 0), 1) << "frees the TCP block";
}

} // namespace
