// The host's side of every slot, against a stand-in driver (fake_driver.h).
#include "fake_driver.h"
#include "host/link.h"
#include "host/request_limits.h"
#include "host/supervision.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mbhost {
namespace {

std::vector<std::string> Entries(const FakeDriverState& s)
{
    std::vector<std::string> out;
    for (const FakeCall& c : s.calls) {
        out.push_back(c.entry);
    }
    return out;
}

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        library_ = DriverLibrary::Load(MBHOST_FAKE_DRIVER, error);
        ASSERT_TRUE(library_) << error;
        auto stateFn = reinterpret_cast<FakeDriverStateFn>(dlsym_state(MBHOST_FAKE_DRIVER));
        ASSERT_NE(stateFn, nullptr);
        state_ = stateFn();
        *state_ = FakeDriverState{};
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        config_.serial = ptsname(master_);
        config_.timeoutMs = 20;
    }
    void TearDown() override
    {
        if (master_ >= 0) {
            close(master_);
        }
    }
    static void* dlsym_state(const char* path);

    std::unique_ptr<Link> Started(const std::string& protocol)
    {
        config_.protocol = protocol;
        auto link = std::make_unique<Link>(*library_, config_, nullptr);
        std::string error;
        EXPECT_TRUE(link->Start(error)) << error;
        return link;
    }

    std::unique_ptr<DriverLibrary> library_;
    FakeDriverState* state_ = nullptr;
    LinkConfig config_;
    int master_ = -1;
};

} // namespace
} // namespace mbhost

#include <dlfcn.h>

namespace mbhost {
namespace {

void* LinkTest::dlsym_state(const char* path)
{
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD); // the library's own instance
    void* symbol = handle != nullptr ? dlsym(handle, "FakeDriver_State") : nullptr;
    if (handle != nullptr) {
        dlclose(handle);
    }
    return symbol;
}

TEST_F(LinkTest, FillsTheRecordAsTheHostConfiguresIt)
{
    config_.station = 7;
    config_.baud = 19200;
    config_.retries = 4;
    config_.retryDelayMs = 25;
    config_.connectTimeoutMs = 1500;
    auto link = Started("ModBus RTU Slave");
    const DriverRecord& r = state_->atInit;
    const char16_t expected[] = u"ModBus RTU Slave";
    for (std::size_t i = 0; i < sizeof expected / sizeof expected[0]; ++i) {
        EXPECT_EQ(r.ProtocolName[i], expected[i]) << i; // the terminator included
    }
    EXPECT_EQ(r.DefaultStation, 7u);
    EXPECT_EQ(r.Conn.BaudRate, 19200u);
    EXPECT_EQ(r.RetryCount, 4);
    EXPECT_EQ(r.RetryDelayMs, 25u);
    EXPECT_EQ(r.Conn.ConnectTimeoutMs, 1500);
    EXPECT_EQ(r.TableSize, 40u);
    EXPECT_EQ(r.Initialized, 0u);
    ASSERT_NE(r.Port, nullptr);
    EXPECT_EQ(state_->portAtInit.Kind, uint32_t{PORT_KIND_HOST_LINK});
    EXPECT_GE(state_->portAtInit.Handle, 0);
    EXPECT_EQ(r.Conn.Handle, state_->portAtInit.Handle); // the host's conn carries the line
    EXPECT_NE(state_->portAtInit.Read, nullptr);
}

TEST_F(LinkTest, EthernetLeavesTheConnectToTheDriver)
{
    config_.serial.clear();
    config_.tcp = "127.0.0.1:1502";
    auto link = Started("ModBus RTU Slave(ETH)");
    const DriverRecord& r = state_->atInit;
    EXPECT_EQ(state_->portAtInit.Kind, uint32_t{PORT_KIND_TCP_CLIENT});
    EXPECT_EQ(state_->portAtInit.Handle, -1);
    EXPECT_EQ(state_->portAtInit.FlagA, 1u);
    EXPECT_EQ(state_->portAtInit.FlagB, 1u);
    EXPECT_EQ(r.Conn.Handle, -1);
    EXPECT_EQ(r.Conn.Ipv4, 0x0100007Fu); // 127.0.0.1, first octet lowest
    EXPECT_EQ(r.Conn.TcpPort, 1502);
}

TEST_F(LinkTest, OnlyAnEthernetLinkReconnectsAndOnItsOwnRecord)
{
    config_.serial.clear();
    config_.tcp = "127.0.0.1:1502";
    {
        auto link = Started("ModBus RTU Slave(ETH)");
        EXPECT_TRUE(link->Reconnect());
    }
    EXPECT_EQ(Entries(*state_), (std::vector<std::string>{"init", "open", "close", "open", "close", "exit"}));
    config_.tcp.clear();
    config_.serial = ptsname(master_);
    *state_ = FakeDriverState{};
    auto link = Started("ModBus RTU Slave");
    EXPECT_FALSE(link->Reconnect());
    EXPECT_EQ(Entries(*state_), (std::vector<std::string>{"init", "open"}));
}

// mbhost's own descriptor is closed and opened again without the driver's
// slots; a device that is gone leaves the link lost until it opens. The link
// opens the pty by a name of this test's own: once the pty is freed, its
// /dev/pts number may at once be another test's, and opening that would not
// fail.
TEST_F(LinkTest, AHostOpenedLineIsOpenedAgainByTheHostAlone)
{
    char dir[] = "/tmp/mbhost_link_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string name = std::string(dir) + "/tty";
    ASSERT_EQ(symlink(config_.serial.c_str(), name.c_str()), 0);
    config_.serial = name;
    auto link = Started("ModBus RTU Slave");
    std::string error;
    EXPECT_FALSE(link->Lost());
    EXPECT_TRUE(link->Reopen(error)) << error;
    EXPECT_FALSE(link->Lost());
    EXPECT_EQ(Entries(*state_), (std::vector<std::string>{"init", "open"}));
    close(master_); // the pty goes away, and its name with it
    master_ = -1;
    unlink(name.c_str());
    rmdir(dir);
    EXPECT_FALSE(link->Reopen(error));
    EXPECT_NE(error.find("cannot open serial device"), std::string::npos) << error;
    EXPECT_TRUE(link->Lost());
    config_.serial.clear();
    config_.tcp = "127.0.0.1:1502";
    auto eth = Started("ModBus RTU Slave(ETH)");
    EXPECT_FALSE(eth->Reopen(error)); // the driver's socket: Reconnect
    EXPECT_NE(error.find("the driver connects"), std::string::npos) << error;
}

TEST_F(LinkTest, DrivesTheSlotsInTheHostsOrder)
{
    {
        auto link = Started("ModBus RTU Slave");
        LinkTag tag;
        std::string error;
        ASSERT_TRUE(link->AddTag("", "2@4:100", 3, tag, error)) << error;
        state_->registers[100] = 11;
        state_->registers[102] = 13;
        std::vector<uint16_t> values;
        ASSERT_TRUE(link->Read(tag, values));
        EXPECT_EQ(values, (std::vector<uint16_t>{11, 0, 13}));
        ASSERT_TRUE(link->Write(tag, {5, 6, 7}));
        EXPECT_EQ(state_->registers[101], 6);
    }
    EXPECT_EQ(Entries(*state_),
              (std::vector<std::string>{"init", "open", "parse", "readwrite", "readwrite", "close", "exit"}));
    const FakeCall& parse = state_->calls[2];
    EXPECT_EQ(parse.tag.Station, 2);
    EXPECT_EQ(parse.tag.Number, 100u);
    EXPECT_EQ(parse.tag.DataType, 'W');
    const FakeCall& read = state_->calls[3];
    EXPECT_EQ(read.packed, (uint64_t{100} << 32) | 0xFF345702u); // as parsed, unchanged
    EXPECT_EQ(read.direction, RW_READ);
    EXPECT_EQ(read.count, 3);
    EXPECT_EQ(state_->calls[4].direction, RW_WRITE);
}

TEST_F(LinkTest, NullSlotsAreNotCalled)
{
    {
        auto link = Started("NoOpen");
    }
    EXPECT_EQ(Entries(*state_), (std::vector<std::string>{"init", "exit"}));

    *state_ = FakeDriverState{};
    auto link = Started("NoParse");
    LinkTag tag;
    std::string error;
    EXPECT_FALSE(link->AddTag("", "4:1", 1, tag, error));
    EXPECT_NE(error.find("no address parser"), std::string::npos) << error;
}

TEST_F(LinkTest, AFailedOpenIsStillClosedThenExited)
{
    config_.protocol = "OpenFails";
    {
        Link link(*library_, config_, nullptr);
        std::string error;
        EXPECT_FALSE(link.Start(error));
        EXPECT_NE(error.find("PLC_Open failed"), std::string::npos) << error;
    }
    EXPECT_EQ(Entries(*state_), (std::vector<std::string>{"init", "open", "close", "exit"}));
}

TEST_F(LinkTest, BadInputIsAMessageNotACrash)
{
    struct Case {
        const char* protocol;
        const char* serial;
        const char* tag;
        const char* message;
    };
    std::string pty = config_.serial;
    const Case cases[] = {
        {"ModBus RTU Slave", pty.c_str(), "!:1", "refused tag '!:1' (invalid address)"},
        {"ModBus RTU Slave", pty.c_str(), "4100", "bad tag '4100'"},
        {"ModBus RTU Slave", pty.c_str(), "X:10", "give an even count"},
        // The wire's address field has 16 bits: 70000 would reach 4464.
        {"ModBus RTU Slave", pty.c_str(), "4:70000",
         "addresses 70000 on the wire, beyond 65535 (the 16-bit field would carry 4464)"},
        {"ModBus RTU Slave", pty.c_str(), "4:4294967294", "beyond 65535"},
        // A coil is a bit: the driver would read coil 1 and drop the .3.
        {"ModBus RTU Slave", pty.c_str(), "0:1.3", "names coils, which are bits already: .3 names a bit inside"},
        {"Refuse", pty.c_str(), nullptr, "PLC_Init refused"},
        {"ModBus RTU Slave", "/nonexistent/tty", nullptr, "cannot open serial device"},
        {"ModBus RTU Slave", "", nullptr, "has no device"},
    };
    for (const Case& c : cases) {
        config_.protocol = c.protocol;
        config_.serial = c.serial;
        Link link(*library_, config_, nullptr);
        std::string error;
        bool ok = link.Start(error);
        if (c.tag != nullptr) {
            ASSERT_TRUE(ok) << error;
            LinkTag tag;
            ok = link.AddTag("", c.tag, 1, tag, error);
        }
        EXPECT_FALSE(ok) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST_F(LinkTest, ABitInARegisterShowsThatBitOfEachRegister)
{
    auto link = Started("ModBus RTU Slave");
    LinkTag bits;
    LinkTag internal;
    std::string error;
    ASSERT_TRUE(link->AddTag("", "4:20.3", 2, bits, error)) << error;
    ASSERT_TRUE(link->AddTag("", "\\x81:20.3", 2, internal, error)) << error; // area 129
    state_->registers[20] = 0x0008;
    state_->registers[21] = 0xFFF7;
    std::vector<uint16_t> values;
    ASSERT_TRUE(link->Read(bits, values));
    EXPECT_EQ(values, (std::vector<uint16_t>{1, 0}));
    state_->internal[0] = 0xFFF7;
    ASSERT_TRUE(link->Read(internal, values));
    EXPECT_EQ(values, (std::vector<uint16_t>{0xFFF7, 0xFFF7})); // the driver's own values
}

// Station 0 is the broadcast: every station takes a write and none answers,
// so a read, or a write that reads the registers first, would wait in vain.
TEST_F(LinkTest, StationZeroIsTheBroadcast)
{
    config_.station = 0;
    auto link = Started("ModBus RTU Slave");
    LinkTag word;
    LinkTag bit;
    LinkTag internal;
    LinkTag own;
    std::string error;
    ASSERT_TRUE(link->AddTag("", "4:5", 1, word, error)) << error;
    ASSERT_TRUE(link->AddTag("", "4:5.3", 1, bit, error)) << error;
    ASSERT_TRUE(link->AddTag("", "\\x81:0", 1, internal, error)) << error; // the driver's own: no wire
    ASSERT_TRUE(link->AddTag("", "2@4:5", 1, own, error)) << error;
    EXPECT_TRUE(link->IsBroadcast(word));
    EXPECT_TRUE(link->Serves(word, true, error)) << error;
    EXPECT_FALSE(link->Serves(word, false, error));
    EXPECT_NE(error.find("tag '4:5' would read station 0 (the link's station 0), the broadcast address, which no "
                         "station answers: nothing is sent (name a station: 1@4:5)"),
              std::string::npos)
        << error;
    EXPECT_FALSE(link->Serves(bit, true, error));
    EXPECT_NE(error.find("would be written to station 0 by reading its registers first"), std::string::npos) << error;
    EXPECT_FALSE(link->IsBroadcast(internal));
    EXPECT_TRUE(link->Serves(internal, false, error)) << error;
    EXPECT_FALSE(link->IsBroadcast(own));
    EXPECT_TRUE(link->Serves(own, false, error)) << error;
}

// The driver asks for min(count, its chunk) elements a request: 2040 bits,
// or the station's ReadLen registers; one more than a frame carries is refused.
TEST_F(LinkTest, ARequestBeyondWhatAFrameCarriesIsRefused)
{
    auto link = Started("ModBus RTU Slave");
    state_->internal[AREA_READLEN - AREA_INTERNAL_FIRST] = 127; // the driver's default
    struct Case {
        const char* tag;
        int32_t count;
        bool write;
        const char* message; // empty: taken
    };
    const Case cases[] = {
        {"4:0", 125, false, ""},
        {"4:0", 126, false,
         "tag '4:0': the driver would send station 1 a request of 126 registers, and a Modbus read of registers (03, "
         "04) carries at most 125: refused before sending (mbhost does not split a tag); read at most 125 at a time, "
         "or set ReadLen to 125 first (write 1@ReadLen:0 125 + ...)"},
        {"4:0", 300, false, "a request of 127 registers (its ReadLen, 127), and"},
        {"3:0", 126, false, "carries at most 125"},
        {"4:0", 123, true, ""},
        {"4:0", 124, true, "a Modbus write of registers (16) carries at most 123"},
        {"4:0.3", 200, true, ""}, // a few registers a request
        {"0:0", 2000, false, ""},
        {"0:0", 2001, false, "a request of 2001 bits, and a Modbus read of bits (01, 02) carries at most 2000"},
        {"0:0", 1968, true, ""},
        {"0:0", 1969, true,
         "a Modbus write of coils (15) carries at most 1968: refused before sending (mbhost does not "
         "split a tag); write at most 1968 at a time"},
        {"\\x89:0", 8, false, ""}, // the driver's own registers: no request
    };
    for (const Case& c : cases) {
        LinkTag tag;
        std::string error;
        ASSERT_TRUE(link->AddTag("", c.tag, c.count, tag, error)) << error;
        bool taken = CheckRequestSize(*link, tag, c.write, {}, error);
        EXPECT_EQ(taken, c.message[0] == '\0') << c.tag << " " << c.count << ": " << error;
        if (!taken) {
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
    }
    // A ReadLen of 125 written before: the requests fit, however long the run.
    LinkTag run;
    std::string error;
    ASSERT_TRUE(link->AddTag("", "4:0", 300, run, error)) << error;
    PendingReadLen pending;
    LinkTag readLen;
    ASSERT_TRUE(link->AddTag("", "1@\\x85:0", 1, readLen, error)) << error;
    NoteReadLenWrite(readLen, {0x17D}, pending); // 381: the driver keeps the low 8 bits, 125
    EXPECT_EQ(pending, (PendingReadLen{{1, 125}}));
    EXPECT_TRUE(CheckRequestSize(*link, run, false, pending, error)) << error;
}

TEST_F(LinkTest, ARunEndsAtTheLastWireAddress)
{
    auto link = Started("ModBus RTU Slave");
    LinkTag tag;
    std::string error;
    EXPECT_TRUE(link->AddTag("", "4:65534", 2, tag, error)) << error;
    EXPECT_FALSE(link->AddTag("", "4:65534", 3, tag, error));
    EXPECT_NE(error.find("with count 3 runs past address 65535"), std::string::npos) << error;
    // Internal registers index the driver's own tables: no wire address.
    EXPECT_TRUE(link->AddTag("", "\\x81:70000", 1, tag, error)) << error;
}

TEST_F(LinkTest, ASkippedReadIsToldApartAndLeavesTheValuesAlone)
{
    auto link = Started("ModBus RTU Slave");
    LinkTag skipped;
    LinkTag bits;
    LinkTag internal;
    std::string error;
    ASSERT_TRUE(link->AddTag("", "S:20.3", 1, skipped, error)) << error; // the fake skips name S
    ASSERT_TRUE(link->AddTag("", "4:20.3", 1, bits, error)) << error;
    ASSERT_TRUE(link->AddTag("", "\\x81:0", 1, internal, error)) << error;
    std::vector<uint16_t> values{1};
    ASSERT_TRUE(link->Read(skipped, values));
    EXPECT_TRUE(link->LastSkipped());
    EXPECT_EQ(values, (std::vector<uint16_t>{1})); // not shifted for its bit: nothing was read
    EXPECT_TRUE(link->Write(skipped, {1}));
    EXPECT_TRUE(link->LastSkipped());
    ASSERT_TRUE(link->Read(bits, values));
    EXPECT_FALSE(link->LastSkipped());
    EXPECT_TRUE(link->Activity().preExchange);
    ASSERT_TRUE(link->Read(internal, values)); // no exchange, and none expected
    EXPECT_FALSE(link->LastSkipped());
}

// Why a call was skipped, asked in the driver's order: the station's switch,
// the link's, then the back-off.
TEST_F(LinkTest, TheSkipReasonComesFromCtrlThenSCtrl)
{
    auto link = Started("ModBus RTU Slave");
    uint16_t& ctrl = state_->internal[AREA_CTRL - AREA_INTERNAL_FIRST];
    uint16_t& sctrl = state_->internal[AREA_SCTRL - AREA_INTERNAL_FIRST];
    const struct {
        uint16_t ctrl;
        uint16_t sctrl;
        const char* reason;
    } cases[] = {{1, 1, "station off"}, {0, 1, "link suspended"}, {2, 0, "back-off"}, {0, 0, "back-off"}};
    for (const auto& c : cases) {
        ctrl = c.ctrl;
        sctrl = c.sctrl;
        EXPECT_EQ(SkipReason(*link, 3), c.reason) << c.ctrl << " " << c.sctrl;
    }
}

TEST_F(LinkTest, AFailedExchangeIsAFailedRead)
{
    auto link = Started("ModBus RTU Slave");
    LinkTag tag;
    std::string error;
    ASSERT_TRUE(link->AddTag("", "E:1", 1, tag, error)) << error;
    std::vector<uint16_t> values;
    EXPECT_FALSE(link->Read(tag, values));
    EXPECT_FALSE(link->Write(tag, {1}));
}

TEST_F(LinkTest, ARefusedConnectionIsNamed)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    close(listener); // nobody listens on that port now
    config_.serial.clear();
    config_.tcp = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    config_.protocol = "ModBus RTU Slave";
    Link link(*library_, config_, nullptr);
    std::string error;
    EXPECT_FALSE(link.Start(error));
    EXPECT_NE(error.find("cannot connect to " + config_.tcp), std::string::npos) << error;
}

// Modicon: a tag with a second name is prepared on a copy; the host reads the
// registers the context names and converts with the original tag.
TEST_F(LinkTest, ModiconBitTagsAreReadAndWrittenThroughTheirWords)
{
    auto link = Started("Modicon M340");
    LinkTag tag;
    std::string error;
    ASSERT_TRUE(link->AddTag("", "MX:5.3#MW", 4, tag, error)) << error;
    const FakeCall& prepare = state_->calls[2];
    EXPECT_EQ(prepare.entry, "prepare");
    EXPECT_EQ(prepare.count, 4); // the bit count
    EXPECT_EQ(state_->calls[3].tag.RegName[0], 'M');
    EXPECT_EQ(state_->calls[3].tag.Number, 50u); // the rewritten copy is parsed
    EXPECT_EQ(tag.registers, 2);

    state_->registers[50] = 0x0028; // bits 3 and 5
    std::vector<uint16_t> values;
    ASSERT_TRUE(link->Read(tag, values));
    EXPECT_EQ(values, (std::vector<uint16_t>{1, 0, 1, 0}));
    const FakeCall& convert = state_->calls.back();
    EXPECT_EQ(convert.entry, "convertread");
    EXPECT_EQ(convert.tag.DataType, 'X'); // the original tag
    EXPECT_EQ(convert.context.BitOffset, 3u);

    state_->calls.clear();
    state_->registers[50] = 0xF000;
    state_->registers[51] = 0x1234;
    ASSERT_TRUE(link->Write(tag, {0, 1, 1, 1}));
    EXPECT_EQ(Entries(*state_), (std::vector<std::string>{"readwrite", "convertwrite", "readwrite"}));
    EXPECT_EQ(state_->calls[0].direction, RW_READ); // current registers first
    EXPECT_EQ(state_->calls[1].values, (std::vector<uint16_t>{0xF000, 0x1234}));
    EXPECT_EQ(state_->calls[2].values, (std::vector<uint16_t>{0xF070, 0x1234}));
}

TEST_F(LinkTest, ModiconTagsWithoutASecondNameParseAsWritten)
{
    auto link = Started("Modicon");
    LinkTag tag;
    std::string error;
    ASSERT_TRUE(link->AddTag("", "MW:7", 2, tag, error)) << error;
    EXPECT_EQ(state_->calls[3].entry, "parse");
    EXPECT_EQ(state_->calls[3].tag.Number, 7u);
    state_->registers[7] = 70;
    state_->registers[8] = 80;
    std::vector<uint16_t> values;
    ASSERT_TRUE(link->Read(tag, values));
    EXPECT_EQ(values, (std::vector<uint16_t>{70, 80}));
    ASSERT_TRUE(link->Write(tag, {1, 2}));
    EXPECT_EQ(state_->calls.back().values, (std::vector<uint16_t>{1, 2}));
}

TEST_F(LinkTest, SupervisionTagsGoThroughTheParser)
{
    struct Case {
        const char* protocol;
        uint8_t area;
        uint8_t station;
        uint32_t index;
        uint64_t packed;
    };
    // The fake parser's area is the name's first byte: 'L' is not 129, so a
    // vocabulary without the name falls back to the built address.
    const Case cases[] = {
        {"ModBus RTU Slave", AREA_STATION_BITS, 6, 0, 0xFFFF5806u},
        {"ModBus RTU Slave(All Fuction OneBaseAddress)", AREA_STATION_BITS, 6, 0, 0xFFFF5806u},
        {"ModBus RTU Slave", AREA_ERRCNT, 1, 2, (uint64_t{2} << 32) | 0xFF895701u},
        {"Haiwell", AREA_LAMP, 3, 0, 0xFF815703u},
    };
    for (const Case& c : cases) {
        auto link = Started(c.protocol);
        EXPECT_EQ(InternalAddress(*link, c.area, c.station, c.index), c.packed) << c.protocol;
    }
    // Each tag is described to the driver once, however often it is polled.
    auto link = Started("ModBus RTU Slave");
    state_->calls.clear();
    for (int cycle = 0; cycle < 3; ++cycle) {
        ReadStationStatus(*link, 4);
    }
    EXPECT_EQ(Entries(*state_), (std::vector<std::string>{"parse", "readwrite", "parse", "readwrite", "readwrite",
                                                          "readwrite", "readwrite", "readwrite"}));
}

} // namespace
} // namespace mbhost
