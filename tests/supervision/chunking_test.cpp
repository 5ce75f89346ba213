// How a run is cut into requests: ChunkSize, the addresses of the chunks, the
// pause after each one, and what a failed chunk leaves behind.
#include "supervision/chunk_size.h"
#include "supervision/dispatcher.h"
#include "support/case_row.h"
#include "support/fake_platform/fake_platform.h"
#include "support/test_record.h"

#include "fake_station.h"
#include "supervision_helpers.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using test::Bytes;
using test::ReadRequest;
using test::ReadWrite;
using test::Regs;
using test::TestRecord;
using test::WithCrc;

// --- ChunkSize ---------------------------------------------------------------

// What is left of a run of dataType on area at a station with its ReadLen,
// and the chunk that goes next.
struct ChunkCase {
    const char* what;
    // The defaults describe a register run at station 1 with the largest ReadLen a chunk can use,
    // so a row names only what differs from that.
    uint8_t dataType = 'W';
    uint8_t area = '4';
    uint8_t station = 1;
    uint8_t readLen = 127;
    int32_t remaining = 0;
    int32_t expected = 0;

    // Each builder is const and returns a changed copy, so a row can chain from a temporary and
    // the calls may come in any order.
    ChunkCase Of(uint8_t type, uint8_t on) const
    {
        return test::With(test::With(*this, &ChunkCase::dataType, type), &ChunkCase::area, on);
    }
    ChunkCase Station(uint8_t s) const { return test::With(*this, &ChunkCase::station, s); }
    ChunkCase ReadLen(uint8_t n) const { return test::With(*this, &ChunkCase::readLen, n); }
    ChunkCase Left(int32_t n) const { return test::With(*this, &ChunkCase::remaining, n); }
    ChunkCase Is(int32_t n) const { return test::With(*this, &ChunkCase::expected, n); }
};

std::ostream& operator<<(std::ostream& os, const ChunkCase& c)
{
    // gtest prints a parameter with this operator; without it the failure text would be a dump of
    // the struct's bytes.
    return os << c.what;
}

class Chunks : public ::testing::TestWithParam<ChunkCase> { };

TEST_P(Chunks, StayBetweenOneElementAndAFrame)
{
    const ChunkCase& c = GetParam();
    TestRecord r;
    // ReadLen is set at the row's own station number, so the row for station 255 passes only if
    // that index is read and not a shared one.
    r.Status().ReadLen[c.station] = c.readLen;
    PackedAddress a{c.station, c.dataType, c.area, 255, 0};
    EXPECT_EQ(ChunkSize(r.Get(), a, c.remaining), c.expected) << c.what;
}

// Bit runs stop at 2040 whatever ReadLen says. Register runs clamp ReadLen to 1..127, so 0 gives 1
// and 200 gives 127. Pair runs then round down to an even number, but not below one pair: 127
// gives 126, and 1 gives 2. With nothing left the result is 0, below the lower clamp.
INSTANTIATE_TEST_SUITE_P(
    Limits, Chunks,
    ::testing::Values(ChunkCase{"bits, one too many"}.Of('X', '0').Left(2041).Is(2040),
                      ChunkCase{"bits, short run"}.Of('X', '1').Left(5).Is(5),
                      ChunkCase{"bits ignore ReadLen"}.Of('X', '0').ReadLen(0).Left(3000).Is(2040),
                      ChunkCase{"registers, one too many"}.Of('W', '4').Left(128).Is(127),
                      ChunkCase{"registers, short run"}.Of('D', '3').Left(5).Is(5),
                      ChunkCase{"ReadLen 0 is one"}.Of('W', '4').ReadLen(0).Left(5).Is(1),
                      ChunkCase{"ReadLen 200 is 127"}.Of('B', '4').ReadLen(200).Left(300).Is(127),
                      ChunkCase{"ReadLen 44"}.Of('W', '4').ReadLen(44).Left(100).Is(44),
                      ChunkCase{"station 255 has its own"}.Of('W', '4').Station(255).ReadLen(10).Left(100).Is(10),
                      ChunkCase{"pairs, odd ReadLen"}.Of('W', 'X').Left(300).Is(126),
                      ChunkCase{"pairs, ReadLen 1"}.Of('W', 'X').ReadLen(1).Left(4).Is(2),
                      ChunkCase{"pairs, ReadLen 200"}.Of('W', 'X').ReadLen(200).Left(300).Is(126),
                      ChunkCase{"nothing left"}.Of('W', '4').Left(0).Is(0)));

// --- runs on the wire --------------------------------------------------------

struct Wired {
    // Register i holds 0x5000 + i, so a value read back tells which register it came from; coils
    // are 1 at each third index. The loop also indexes coils up to regs.size(), so coils has to be
    // at least as long.
    explicit Wired(uint8_t station = 1) : device(station)
    {
        device.AttachTo(r.port);
        for (size_t i = 0; i < device.regs.size(); ++i) {
            device.regs[i] = static_cast<uint16_t>(0x5000 + i);
            device.coils[i] = i % 3 == 0 ? 1 : 0;
        }
    }
    TestRecord r;
    test::FakeStation device;
};

std::vector<uint32_t>& Sleeps()
{
    return platform::fake::Get().sleeps;
}

TEST(Chunking, ThreeHundredRegistersTakeThreeRequestsAndThreePauses)
{
    Wired w;
    w.r.Status().IoDelay[1] = 10;
    std::vector<uint16_t> values(300);
    const uint64_t packed = Regs(1, 0x64);
    EXPECT_EQ(ReadWrite(w.r.Get(), packed, 0, values.data(), 300), 1);
    // 300 is cut as 127 + 127 + 46, and each address is the start plus the registers already done:
    // 0x64, 0xE3, 0x162.
    EXPECT_EQ(w.r.port.Writes(),
              (std::vector<Bytes>{ReadRequest(1, 0x03, 0x0064, 127), ReadRequest(1, 0x03, 0x0064 + 127, 127),
                                  ReadRequest(1, 0x03, 0x0064 + 254, 46)}));
    ASSERT_FALSE(w.r.port.Writes().empty());
    // The bytes are spelled out once here, so that the check of the request format does not rest
    // on ReadRequest alone; 0x7F is the 127 registers.
    EXPECT_EQ(w.r.port.Writes()[0], WithCrc({0x01, 0x03, 0x00, 0x64, 0x00, 0x7F}));
    for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(values[i], 0x5064 + i) << i;
    }
    // One pause follows each chunk, the last one included, while the bracket checked below opens
    // and closes once for the whole run.
    EXPECT_EQ(Sleeps(), (std::vector<uint32_t>{10, 10, 10}));
    EXPECT_EQ(w.r.port.BracketFlags(), (std::vector<int32_t>{1, 0}));
}

TEST(Chunking, FiveThousandCoilsTakeThreeRequests)
{
    Wired w;
    std::vector<uint16_t> values(5000, 9);
    const uint64_t packed = PackedAddress_Make(1, DATA_TYPE_BITS, AREA_COILS, 255, 0);
    EXPECT_EQ(ReadWrite(w.r.Get(), packed, 0, values.data(), 5000), 1);
    // 5000 coils are cut as 2040 + 2040 + 920, in hex 0x07F8, 0x07F8 and 0x0398, starting at coils
    // 0, 2040 (0x07F8) and 4080 (0x0FF0).
    EXPECT_EQ(w.r.port.Writes(), (std::vector<Bytes>{WithCrc({0x01, 0x01, 0x00, 0x00, 0x07, 0xF8}),
                                                     WithCrc({0x01, 0x01, 0x07, 0xF8, 0x07, 0xF8}),
                                                     WithCrc({0x01, 0x01, 0x0F, 0xF0, 0x03, 0x98})}));
    for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(values[i], i % 3 == 0 ? 1 : 0) << i;
    }
}

struct ReadLenCase {
    uint8_t readLen;
    int32_t count;
    // Chunk sizes in the order they are sent. They add up to count, and the test derives the
    // request addresses from their running sum.
    std::vector<uint16_t> quantities;
};

std::ostream& operator<<(std::ostream& os, const ReadLenCase& c)
{
    return os << "ReadLen " << int(c.readLen) << ", count " << c.count;
}

class ReadLenChunks : public ::testing::TestWithParam<ReadLenCase> { };

TEST_P(ReadLenChunks, ReadLenIsClampedWhenUsed)
{
    const ReadLenCase& c = GetParam();
    Wired w;
    w.r.Status().ReadLen[1] = c.readLen;
    std::vector<uint16_t> values(static_cast<size_t>(c.count));
    EXPECT_EQ(ReadWrite(w.r.Get(), Regs(1, 0), 0, values.data(), c.count), 1);
    std::vector<Bytes> expected;
    uint16_t address = 0;
    for (uint16_t q : c.quantities) {
        expected.push_back(ReadRequest(1, 0x03, address, q));
        address = static_cast<uint16_t>(address + q);
    }
    EXPECT_EQ(w.r.port.Writes(), expected) << "ReadLen " << int(c.readLen);
    EXPECT_EQ(w.r.Status().ReadLen[1], c.readLen); // kept as written
    // The last element shows that the final chunk landed at the end of the buffer: 130 registers
    // end with 0x5081. back() needs a count of at least 1.
    EXPECT_EQ(values.back(), 0x5000 + c.count - 1);
}

INSTANTIATE_TEST_SUITE_P(Values, ReadLenChunks,
                         ::testing::Values(ReadLenCase{0, 3, {1, 1, 1}}, ReadLenCase{200, 130, {127, 3}},
                                           ReadLenCase{255, 127, {127}}, ReadLenCase{1, 2, {1, 1}}));

TEST(Chunking, ReadLenWrittenAs300ReadsBackAndCutsAs44)
{
    Wired w;
    uint16_t readLen = 300;
    // The setting is a byte, so 300 (0x12C) is stored as its low byte 0x2C, which is 44. ASSERT is
    // used because the cuts below depend on this write.
    ASSERT_EQ(ReadWrite(w.r.Get(), test::Internal(AREA_READLEN, 1), 1, &readLen, 1), 1);
    readLen = 0;
    ASSERT_EQ(ReadWrite(w.r.Get(), test::Internal(AREA_READLEN, 1), 0, &readLen, 1), 1);
    EXPECT_EQ(readLen, 44);
    std::vector<uint16_t> values(100);
    EXPECT_EQ(ReadWrite(w.r.Get(), Regs(1, 0), 0, values.data(), 100), 1);
    EXPECT_EQ(w.r.port.Writes(), (std::vector<Bytes>{ReadRequest(1, 0x03, 0, 44), ReadRequest(1, 0x03, 44, 44),
                                                     ReadRequest(1, 0x03, 88, 12)}));
}

// A pair run never splits a pair: 260 registers go as 126, 126 and 8.
TEST(Chunking, PairRunsAreCutIntoWholePairs)
{
    Wired w;
    std::vector<uint16_t> values(260);
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<uint16_t>(i % 2 == 0 ? 0x1000 + i : 0x2000 + i); // low word, high word
    }
    const uint64_t packed = Regs(1, 0x0200, AREA_REG_PAIRS);
    EXPECT_EQ(ReadWrite(w.r.Get(), packed, 1, values.data(), 260), 1);
    const std::vector<Bytes> writes = w.r.port.Writes();
    ASSERT_EQ(writes.size(), 3u);
    // Station, function 0x10, address, register count, byte count: 0x7E registers are 0xFC bytes,
    // and 8 registers are 0x10 bytes. The data behind these seven bytes is checked through the
    // station's registers instead.
    const Bytes heads[] = {{0x01, 0x10, 0x02, 0x00, 0x00, 0x7E, 0xFC},
                           {0x01, 0x10, 0x02, 0x7E, 0x00, 0x7E, 0xFC},
                           {0x01, 0x10, 0x02, 0xFC, 0x00, 0x08, 0x10}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Bytes(writes[i].begin(), writes[i].begin() + 7), heads[i]) << "chunk " << i;
    }
    // On the station every pair stands high word first.
    for (uint16_t k = 0; k < 260; k += 2) {
        ASSERT_EQ(w.device.regs[0x0200 + k], 0x2000 + k + 1) << k;
        ASSERT_EQ(w.device.regs[0x0200 + k + 1], 0x1000 + k) << k;
    }

    std::vector<uint16_t> back(260);
    EXPECT_EQ(ReadWrite(w.r.Get(), packed, 0, back.data(), 260), 1);
    const std::vector<Bytes> all = w.r.port.Writes();
    ASSERT_EQ(all.size(), 6u);
    // The port keeps its list across both calls, so the first three entries are the writes and the
    // reads start at index 3.
    const std::vector<Bytes> reads(all.begin() + 3, all.end());
    EXPECT_EQ(reads, (std::vector<Bytes>{ReadRequest(1, 0x03, 0x0200, 126), ReadRequest(1, 0x03, 0x027E, 126),
                                         ReadRequest(1, 0x03, 0x02FC, 8)}));
}

// 40 bits from bit 12 with ReadLen 16: each chunk of bits goes on right behind
// the previous one, at the next register and the same bit number.
TEST(Chunking, BitRunInsideRegistersContinuesWhereTheLastChunkEnded)
{
    Wired w;
    w.r.Status().ReadLen[1] = 16;
    const uint16_t base = 0x0010;
    for (int i = 0; i < 6; ++i) {
        w.device.regs[base + i] = 0x0000;
    }
    std::vector<uint16_t> bits(40);
    for (size_t i = 0; i < bits.size(); ++i) {
        // Bit 39 is set besides each fourth one, so that the run ends with a 1 and a run cut short
        // by one bit shows.
        bits[i] = (i % 4 == 0 || i == 39) ? 1 : 0;
    }
    const uint64_t packed = Regs(1, base, AREA_HOLDING_REGS, 12);
    EXPECT_EQ(ReadWrite(w.r.Get(), packed, 1, bits.data(), 40), 1);

    // Read-back then write, per chunk: (register, count) 0x10/2, 0x11/2, 0x12/2.
    std::vector<Bytes> heads;
    for (const Bytes& b : w.r.port.Writes()) {
        heads.push_back(Bytes(b.begin(), b.begin() + 6));
    }
    // Register 0x11 gets bits from the first chunk and again from the second. The second read-back
    // has to follow the first write, or writing the whole register would undo bits 0 to 11, which
    // the first chunk has just set.
    EXPECT_EQ(heads, (std::vector<Bytes>{{0x01, 0x03, 0x00, 0x10, 0x00, 0x02},
                                         {0x01, 0x10, 0x00, 0x10, 0x00, 0x02},
                                         {0x01, 0x03, 0x00, 0x11, 0x00, 0x02},
                                         {0x01, 0x10, 0x00, 0x11, 0x00, 0x02},
                                         {0x01, 0x03, 0x00, 0x12, 0x00, 0x02},
                                         {0x01, 0x10, 0x00, 0x12, 0x00, 0x02}}));
    // Bits 12 to 51 counted from bit 0 of the first register hold the run;
    // the station's other bits are 0 as before.
    for (int bit = 0; bit < 6 * 16; ++bit) {
        const int expected = (bit >= 12 && bit < 52) ? bits[static_cast<size_t>(bit - 12)] : 0;
        ASSERT_EQ((w.device.regs[base + bit / 16] >> (bit % 16)) & 1, expected) << "bit " << bit;
    }
}

TEST(Chunking, ReadsOfWordDataIgnoreTheBit)
{
    Wired w;
    w.r.Status().ReadLen[1] = 16;
    std::vector<uint16_t> values(40);
    // As a write, this address and count mean 40 bits; as a read they mean 40 registers, so the
    // address moves on by 16 registers per chunk and not by one.
    EXPECT_EQ(ReadWrite(w.r.Get(), Regs(1, 0x10, AREA_HOLDING_REGS, 12), 0, values.data(), 40), 1);
    EXPECT_EQ(w.r.port.Writes(), (std::vector<Bytes>{ReadRequest(1, 0x03, 0x10, 16), ReadRequest(1, 0x03, 0x20, 16),
                                                     ReadRequest(1, 0x03, 0x30, 8)}));
}

// --- a failed chunk ends the run ---------------------------------------------

TEST(Chunking, FailedSecondReadChunkKeepsTheFirstAndSaysSo)
{
    Wired w;
    w.device.answersLeft = 1;
    std::vector<uint16_t> values(300, 0xBEEF);
    // The call reports 0 although the first 127 values are already in the buffer, so a caller
    // can't tell from the result how far the run got.
    EXPECT_EQ(ReadWrite(w.r.Get(), Regs(1, 0), 0, values.data(), 300), 0);
    EXPECT_EQ(w.r.port.Writes().size(), 2u); // no third chunk
    for (size_t i = 0; i < 127; ++i) {
        ASSERT_EQ(values[i], 0x5000 + i) << i;
    }
    EXPECT_EQ(values[127], 0xBEEF);
    EXPECT_EQ(platform::fake::Get().debugLines, (std::vector<std::u16string>{u"ReadRegs error\r\n "}));
    EXPECT_EQ(w.r.port.BracketFlags(), (std::vector<int32_t>{1, 0}));
}

TEST(Chunking, FailedSecondWriteChunkSaysNothing)
{
    Wired w;
    w.device.answersLeft = 1;
    std::vector<uint16_t> values(300, 0x0A0A);
    EXPECT_EQ(ReadWrite(w.r.Get(), Regs(1, 0), 1, values.data(), 300), 0);
    EXPECT_EQ(w.r.port.Writes().size(), 2u);
    // Nothing is rolled back: register 126, the last of the first chunk, keeps the new value, and
    // register 127, the first of the failed chunk, still has its old one.
    EXPECT_EQ(w.device.regs[126], 0x0A0A);
    EXPECT_EQ(w.device.regs[127], 0x5000 + 127);
    EXPECT_TRUE(platform::fake::Get().debugLines.empty());
    EXPECT_EQ(w.r.port.BracketFlags(), (std::vector<int32_t>{1, 0}));
}

} // namespace
