// Many links at once: sixteen records, each with its own port and its own
// station behind it, polled concurrently through the read/write slot on the
// real platform. Nothing the driver keeps may pass from one link to another:
// each link must see only its own station's values, and only its own
// counters, lamps and fault bits. Some stations are dead.
//
// Usage: test_many_links [--cycles=N] [gtest flags]
#include "entry/entry.h"
#include "host/packed_address.h"
#include "mbrtu/host_abi.h"
#include "status_block/status_block.h"
#include "supervision/fake_station.h"
#include "support/fake_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

int g_cycles = 40; // set once by main, before any thread starts

constexpr int kLinks = 16;
constexpr int kFirstDeadLink = 12; // links 12-15 talk to silent stations
constexpr uint16_t kPolledAddress = 100;
constexpr int32_t kPolledRegs = 10;
constexpr uint16_t kWrittenAddress = 200;
constexpr int32_t kPolledCoils = 16;

// Stations repeat across links, so a supervision state kept by station number
// anywhere but in the link's own record would show on another link.
uint8_t StationOf(int link)
{
    return static_cast<uint8_t>(link % 8 + 1);
}
bool IsDead(int link)
{
    return link >= kFirstDeadLink;
}
uint16_t PolledValue(int link, int k)
{
    return static_cast<uint16_t>(0x1000 * link + 0x11 * k);
}
uint8_t CoilOf(int link, int k)
{
    return (link + k) % 3 == 0 ? 1 : 0;
}

uint64_t Regs(uint8_t station, uint16_t address)
{
    return PackedAddress_Make(station, DATA_TYPE_WORD, AREA_HOLDING_REGS, PACKED_BIT_NONE, address);
}

struct Link {
    int index = 0;
    DriverRecord record{};
    test::FakePort port;
    test::FakeStation station;

    // Outcomes, written by the link's own thread only.
    int transactions = 0;
    int wrongValues = 0;
    int successes = 0;

    explicit Link(int i) : index(i), station(StationOf(i))
    {
        std::memset(&record, 0, sizeof(record));
        const char* name = "ModBus RTU Slave";
        for (size_t c = 0; name[c] != 0; ++c) {
            record.ProtocolName[c] = static_cast<uint8_t>(name[c]);
        }
        record.DefaultStation = 1;
        record.Conn.Handle = -1;
        record.Conn.BaudRate = 9600;
        record.RetryCount = 3;
        record.RetryDelayMs = 0;
        record.TableSize = ENTRY_TABLE_FULL_SIZE;
        port.AttachTo(&record);
        port.Object()->Handle = -1; // purges reach no real device
        if (!IsDead(i)) {
            station.AttachTo(port);
        }
        for (int k = 0; k < kPolledRegs; ++k) {
            station.regs[kPolledAddress + k] = PolledValue(i, k);
        }
        for (int k = 0; k < kPolledCoils; ++k) {
            station.coils[k] = CoilOf(i, k);
        }
    }

    int32_t Call(uint64_t packed, int32_t direction, uint16_t* values, int32_t count)
    {
        return record.Entries.ReadWrite(&record, static_cast<uint32_t>(packed), static_cast<uint32_t>(packed >> 32),
                                        direction, values, count, 0);
    }

    // One exchange, counted; the values are checked when it succeeded.
    template <typename Check>
    void Exchange(uint64_t packed, int32_t direction, uint16_t* values, int32_t count, Check check)
    {
        ++transactions;
        if (Call(packed, direction, values, count) == 1) {
            ++successes;
            wrongValues += check() ? 0 : 1;
        }
    }

    void Poll(int cycle)
    {
        const uint8_t s = StationOf(index);
        uint16_t regs[kPolledRegs] = {};
        Exchange(Regs(s, kPolledAddress), RW_READ, regs, kPolledRegs, [&] {
            for (int k = 0; k < kPolledRegs; ++k) {
                if (regs[k] != PolledValue(index, k)) {
                    return false;
                }
            }
            return true;
        });

        uint16_t written = static_cast<uint16_t>(index << 8 | (cycle & 0xFF));
        Exchange(Regs(s, kWrittenAddress), RW_WRITE, &written, 1,
                 [&] { return station.regs[kWrittenAddress] == written; });

        uint16_t coils[kPolledCoils] = {};
        const uint64_t coilAddress = PackedAddress_Make(s, DATA_TYPE_BITS, AREA_COILS, PACKED_BIT_NONE, 0);
        Exchange(coilAddress, RW_READ, coils, kPolledCoils, [&] {
            for (int k = 0; k < kPolledCoils; ++k) {
                if (coils[k] != CoilOf(index, k)) {
                    return false;
                }
            }
            return true;
        });
    }

    // The counters, the lamp and every station's fault bit, read as the host does.
    std::vector<uint16_t> Counters()
    {
        std::vector<uint16_t> counters(kErrCntEntries, 0xFFFF);
        Call(PackedAddress_Make(0, DATA_TYPE_WORD, AREA_ERRCNT, PACKED_BIT_NONE, 0), RW_READ, counters.data(),
             kErrCntEntries);
        return counters;
    }

    std::vector<uint16_t> LinkCounters()
    {
        std::vector<uint16_t> counters(kLinkCntEntries, 0xFFFF);
        Call(PackedAddress_Make(0, DATA_TYPE_WORD, AREA_LINKCNT, PACKED_BIT_NONE, 0), RW_READ, counters.data(),
             kLinkCntEntries);
        return counters;
    }

    std::vector<uint16_t> Lamps()
    {
        std::vector<uint16_t> lamps(254, 0xFFFF);
        Call(PackedAddress_Make(1, DATA_TYPE_WORD, AREA_LAMP, PACKED_BIT_NONE, 0), RW_READ, lamps.data(), 254);
        return lamps;
    }

    std::vector<uint16_t> FaultBits()
    {
        std::vector<uint16_t> bits(256, 0xFFFF);
        Call(PackedAddress_Make(0, DATA_TYPE_WORD, AREA_STATION_BITS, PACKED_BIT_NONE, 0), RW_READ, bits.data(), 256);
        return bits;
    }
};

TEST(ManyLinks, SixteenLinksPolledAtOnceKeepTheirOwnValuesCountersAndLamps)
{
    std::vector<std::unique_ptr<Link>> links;
    for (int i = 0; i < kLinks; ++i) {
        links.push_back(std::make_unique<Link>(i));
        ASSERT_EQ(PLC_Init(&links.back()->record, 0), 1);
    }

    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (auto& link : links) {
        Link* l = link.get();
        threads.emplace_back([l, &go] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            for (int cycle = 0; cycle < g_cycles; ++cycle) {
                l->Poll(cycle);
            }
        });
    }
    go.store(true);
    for (std::thread& t : threads) {
        t.join();
    }

    for (auto& link : links) {
        Link& l = *link;
        SCOPED_TRACE("link " + std::to_string(l.index));
        const uint8_t s = StationOf(l.index);
        const uint16_t tx = static_cast<uint16_t>(l.transactions);
        const std::vector<uint16_t> counters = l.Counters();
        const std::vector<uint16_t> linkCounters = l.LinkCounters();
        const std::vector<uint16_t> lamps = l.Lamps();
        const std::vector<uint16_t> bits = l.FaultBits();
        EXPECT_EQ(l.wrongValues, 0);
        // A dead station's ledger fills with the answers it owes: from then
        // on a call goes out only as an owed answer expires.
        EXPECT_EQ(counters[TxCount] + linkCounters[Held], tx);
        EXPECT_GE(counters[TxCount], IsDead(l.index) ? kLedgerEntries : tx);
        EXPECT_EQ(counters[WriteFail], 0);
        EXPECT_EQ(counters[NoAnswer], 0);
        EXPECT_EQ(counters[ShortAnswer], 0);
        EXPECT_EQ(counters[BadAnswer], 0);
        if (IsDead(l.index)) {
            EXPECT_EQ(l.successes, 0);
            EXPECT_EQ(counters[NoEcho], counters[TxCount]);
            EXPECT_EQ(counters[EchoReadFail], counters[TxCount]);
        } else {
            EXPECT_EQ(l.successes, l.transactions);
            EXPECT_EQ(counters[NoEcho], 0);
            EXPECT_EQ(counters[EchoReadFail], 0);
            EXPECT_EQ(l.station.regs[kWrittenAddress], static_cast<uint16_t>(l.index << 8 | ((g_cycles - 1) & 0xFF)));
        }
        // Only the link's own station ever failed on this link.
        for (int station = 1; station <= 254; ++station) {
            const uint16_t lit = station == s && IsDead(l.index) ? 1 : 0;
            EXPECT_EQ(lamps[station - 1], lit) << "lamp of station " << station;
        }
        for (int station = 0; station < 256; ++station) {
            const uint16_t set = station == s && IsDead(l.index) ? 1 : 0;
            EXPECT_EQ(bits[station], set) << "fault bit of station " << station;
        }
        // Every frame on the link went to its own station, inside balanced brackets.
        for (const test::Bytes& frame : l.port.Writes()) {
            ASSERT_FALSE(frame.empty());
            EXPECT_EQ(frame[0], s);
        }
        const std::vector<int32_t> brackets = l.port.BracketFlags();
        for (size_t k = 0; k < brackets.size(); ++k) {
            EXPECT_EQ(brackets[k], k % 2 == 0 ? 1 : 0);
        }
        EXPECT_EQ(brackets.size() % 2, 0u);
        EXPECT_EQ(PLC_Exit(&l.record, 0), 1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const std::string flag = "--cycles=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag.c_str(), flag.size()) == 0) {
            g_cycles = std::atoi(argv[i] + flag.size());
        }
    }
    return RUN_ALL_TESTS();
}
