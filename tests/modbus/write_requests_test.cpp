// Write requests of one chunk: area, data type, bit and count pick 05, 06,
// 15, 16, the 32-bit pairs or the read-modify-write of bits inside registers;
// every answer must echo the request; refusals send nothing.
#include "frame/frame.h"
#include "modbus/request_limits.h"
#include "modbus/write.h"
#include "request_support.h"
#include "support/case_row.h"
#include "support/test_record.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>

namespace {

using mbtest::Address;
using mbtest::Buffer;
using mbtest::Bytes;
using mbtest::EchoOf;
using mbtest::Elements;
using mbtest::WithCrcEach;
using test::TestRecord;
using test::WithCrc;

// One row of the write tables: the arguments of a single MB_Write call and what it must put on the
// port, answer and leave in memory. Write builds the row, and the chained methods each hand back
// an altered copy, so a row reads as one expression. An empty vector in the last three fields has
// a meaning of its own, so a row that expects frames has to name them with Sends or it is tested
// as a refusal.
struct WriteCase {
    const char* what;
    PackedAddress address;
    Elements values;
    int32_t count;
    std::vector<Bytes> requests{}; // without CRC; none: refused, nothing on the port
    std::vector<Bytes> answers{};  // without CRC; none: each request is echoed
    Elements after{};              // the host's values afterwards; none: as before

    // Replaces the count taken from the size of values. The buffer keeps its elements, so a count
    // of 0 or -1 still reaches MB_Write with a valid pointer and something to compare afterwards.
    WriteCase Count(int32_t n) const { return test::With(*this, &WriteCase::count, n); }
    WriteCase Sends(std::vector<Bytes> b) const { return test::With(*this, &WriteCase::requests, std::move(b)); }
    WriteCase Answers(std::vector<Bytes> b) const { return test::With(*this, &WriteCase::answers, std::move(b)); }
    WriteCase Leaves(Elements v) const { return test::With(*this, &WriteCase::after, std::move(v)); }
};

// A write of all of values at address.
WriteCase Write(const char* what, PackedAddress address, Elements values)
{
    // Read before the move below. The braces are evaluated left to right, so values.size() written
    // there would be taken from a vector already moved from.
    const int32_t count = static_cast<int32_t>(values.size());
    return WriteCase{what, address, std::move(values), count};
}

// Refused: nothing goes to the port.
WriteCase Refused(const char* what, PackedAddress address, Elements values)
{
    // Builds the same row as Write. What marks the refusal is that no Sends follows and requests
    // stays empty; the separate name lets the tables show which outcome is meant.
    return Write(what, address, std::move(values));
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WriteCase. It puts the description into failure messages, since the test names carry just an
// index.
void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.what;
}

class WriteRequest : public ::testing::TestWithParam<WriteCase> { };

// Answers are queued before the call because MB_Write has finished the whole exchange by the time
// it returns. The host's buffer is compared ahead of the branch for refusals, so refused rows are
// held to it as well.
TEST_P(WriteRequest, SendsTheRequestsAndAcceptsTheirEchoes)
{
    const WriteCase& c = GetParam();
    TestRecord r;
    std::vector<Bytes> answers = c.answers;
    // The default fits writes, whose answer is the first six bytes of the request. Rows that read
    // first must list their answers, because the answer to a read carries register contents: a
    // request 01 03 00 10 00 01 is answered by 01 03 02 00 F0.
    if (answers.empty()) {
        for (const Bytes& request : c.requests) {
            answers.push_back(EchoOf(request));
        }
    }
    for (const Bytes& answer : answers) {
        r.port.QueueFrame(answer);
    }
    // MB_Write gets a copy because it may change the buffer in place, as the pair rows show. The
    // row itself stays as the reference for the comparison below.
    Elements values = c.values;
    const int32_t result = MB_Write(r.Get(), c.address, values.data(), c.count);
    EXPECT_EQ(values, c.after.empty() ? c.values : c.after);
    if (c.requests.empty()) {
        EXPECT_EQ(result, 0);
        // Looks at the whole event list instead of just the frames written, so a refusal must
        // leave no recorded port event of another kind either.
        EXPECT_TRUE(r.port.events.empty());
        return;
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(r.port.Writes(), WithCrcEach(c.requests));
    // A completed exchange must leave the station's fault bit clear. FaultBit looks in byte
    // station / 8 at bit station % 8, so station 9 is bit 1 of byte 1.
    EXPECT_FALSE(mbtest::FaultBit(r.Get(), c.address.Station));
}

// The first eight elements set bits 0, 2, 3, 6 and 7, which gives 0xCD. The last two give 0x01,
// with the unused upper bits of that byte zero. Ten coils need two bytes because the second one is
// only partly filled.
const Elements kTenCoils{1, 0, 1, 1, 0, 0, 1, 1, 1, 0};

// One coil goes out with 05 on areas 0 and 5, while area F takes 15 even for a single coil. The
// station address is cut to 16 bits, so 0x11234 is sent as 12 34, and that row's elements {0, 9}
// pack to 0x02 because 9 counts as set. The last row is one element above the limit that
// TheLargestCoilWriteFillsTheFrameExactly accepts, so the two tests pin the boundary from both
// sides.
INSTANTIATE_TEST_SUITE_P(
    Coils, WriteRequest,
    ::testing::Values(Write("05 sends FF 00 for any nonzero value", Address(1, 'X', '0', 255, 0x0010), {7})
                          .Sends({{0x01, 0x05, 0x00, 0x10, 0xFF, 0x00}}),
                      Write("05 sends 00 00 for 0", Address(1, 'X', '5', 255, 0x0010), {0})
                          .Sends({{0x01, 0x05, 0x00, 0x10, 0x00, 0x00}}),
                      Write("area F writes one coil with 15", Address(1, 'X', 'F', 255, 0x0010), {1})
                          .Sends({{0x01, 0x0F, 0x00, 0x10, 0x00, 0x01, 0x01, 0x01}}),
                      Write("area F, one clear coil", Address(1, 'X', 'F', 255, 0x0010), {0})
                          .Sends({{0x01, 0x0F, 0x00, 0x10, 0x00, 0x01, 0x01, 0x00}}),
                      Write("15 packs least significant bit first", Address(1, 'X', '5', 255, 0x0010), kTenCoils)
                          .Sends({{0x01, 0x0F, 0x00, 0x10, 0x00, 0x0A, 0x02, 0xCD, 0x01}}),
                      Write("area 0, two coils, bit ignored", Address(0x11, 'X', '0', 3, 0x11234), {0, 9})
                          .Sends({{0x11, 0x0F, 0x12, 0x34, 0x00, 0x02, 0x01, 0x02}}),
                      Refused("inputs are read only", Address(1, 'X', '1', 255, 0), {1}),
                      Refused("bits on area 3", Address(1, 'X', '3', 255, 0), {1}),
                      Refused("bits on area G", Address(1, 'X', 'G', 255, 0), {1}),
                      Refused("bits on area X", Address(1, 'X', 'X', 255, 0), {1, 1}),
                      Refused("no coils", Address(1, 'X', '0', 255, 0), {1}).Count(0),
                      Refused("no coils on area F", Address(1, 'X', 'F', 255, 0), {1}).Count(0),
                      Refused("negative coils", Address(1, 'X', '5', 255, 0), {1}).Count(-1),
                      Refused("one coil too many", Address(1, 'X', 'F', 255, 0), Elements(kMaxBitsPerRequest + 1, 1))),
    mbtest::CaseName<WriteCase>);

// The bit field of 255 is what makes these writes of whole registers; the same areas with a bit
// from 0 to 15 take the read-modify-write path tested further down. A count of 1 selects 06 and a
// larger one 16, except on area G, which uses 16 for one register too. The address 70000 is
// 0x11170, of which 11 70 is sent.
INSTANTIATE_TEST_SUITE_P(
    Registers, WriteRequest,
    ::testing::Values(Write("06 for one holding register", Address(1, 'W', '4', 255, 0x0010), {0xABCD})
                          .Sends({{0x01, 0x06, 0x00, 0x10, 0xAB, 0xCD}}),
                      Write("06 for area 3", Address(1, 'W', '3', 255, 0x0010), {0x0001})
                          .Sends({{0x01, 0x06, 0x00, 0x10, 0x00, 0x01}}),
                      Write("06 for area 6, type D", Address(1, 'D', '6', 255, 0x0010), {0x8000})
                          .Sends({{0x01, 0x06, 0x00, 0x10, 0x80, 0x00}}),
                      Write("only the low 16 bits of the address", Address(1, 'W', '4', 255, 70000), {5})
                          .Sends({{0x01, 0x06, 0x11, 0x70, 0x00, 0x05}}),
                      Write("16 for two registers", Address(1, 'W', '4', 255, 0x0010), {0x0001, 0x8002})
                          .Sends({{0x01, 0x10, 0x00, 0x10, 0x00, 0x02, 0x04, 0x00, 0x01, 0x80, 0x02}}),
                      Write("16 for three on area 3, type B", Address(9, 'B', '3', 255, 0x0100), {1, 2, 3})
                          .Sends({{0x09, 0x10, 0x01, 0x00, 0x00, 0x03, 0x06, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03}}),
                      Write("area G writes one register with 16", Address(1, 'W', 'G', 255, 0x0010), {0xABCD})
                          .Sends({{0x01, 0x10, 0x00, 0x10, 0x00, 0x01, 0x02, 0xAB, 0xCD}}),
                      Refused("words on area 0", Address(1, 'W', '0', 255, 0), {1}),
                      Refused("words on area 1", Address(1, 'W', '1', 255, 0), {1}),
                      Refused("words on area 5", Address(1, 'W', '5', 255, 0), {1}),
                      Refused("words on area F", Address(1, 'W', 'F', 255, 0), {1}),
                      Refused("words on area 2", Address(1, 'W', '2', 255, 0), {1}),
                      Refused("no registers", Address(1, 'W', '4', 255, 0), {1}).Count(0),
                      Refused("no registers on area G", Address(1, 'W', 'G', 255, 0), {1}).Count(0),
                      Refused("negative registers", Address(1, 'W', '6', 255, 0), {1}).Count(-3),
                      Refused("one register too many", Address(1, 'W', '4', 255, 0),
                              Elements(kMaxRegsPerRequest + 1, 1))),
    mbtest::CaseName<WriteCase>);

// The host keeps the low word first and the wire wants the high word first, so {0x5678, 0x1234}
// goes out as 12 34 56 78. A low word with bit 15 set replaces its high word by 0xFFFF before
// sending: {0x8000, 0x0001} becomes FF FF 80 00. The count is in registers, not pairs, hence
// quantity 4 for two pairs. In the last row both words of a pair are 7, so that row cannot tell
// whether a swap took place.
INSTANTIATE_TEST_SUITE_P(
    Pairs, WriteRequest,
    ::testing::Values(
        Write("high word first, then swapped in the host's buffer", Address(1, 'W', 'X', 255, 0x0010), {0x5678, 0x1234})
            .Sends({{0x01, 0x10, 0x00, 0x10, 0x00, 0x02, 0x04, 0x12, 0x34, 0x56, 0x78}})
            .Leaves({0x1234, 0x5678}),
        Write("sign fill of a negative low word", Address(1, 'W', 'X', 255, 0x0010), {0x8000, 0x0001})
            .Sends({{0x01, 0x10, 0x00, 0x10, 0x00, 0x02, 0x04, 0xFF, 0xFF, 0x80, 0x00}})
            .Leaves({0xFFFF, 0x8000}),
        Write("two pairs, bit ignored", Address(1, 'D', 'X', 3, 0x0010), {0x0001, 0x0000, 0xFFFE, 0x0000})
            .Sends({{0x01, 0x10, 0x00, 0x10, 0x00, 0x04, 0x08, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFE}})
            .Leaves({0x0000, 0x0001, 0xFFFF, 0xFFFE}),
        Refused("no pairs", Address(1, 'W', 'X', 255, 0), {1}).Count(0),
        Refused("negative pairs", Address(1, 'W', 'X', 255, 0), {1}).Count(-2),
        // Refused before packing: no sign fill; the whole pair is swapped, the half pair kept.
        Refused("a half pair", Address(1, 'W', 'X', 255, 0), {0x8000, 0x0001, 0x8000}).Leaves({0x0001, 0x8000, 0x8000}),
        Refused("one pair too many", Address(1, 'W', 'X', 255, 0), Elements(kMaxPairRegsPerRequest + 2, 7))),
    mbtest::CaseName<WriteCase>);

// The registers are read, the run is merged into them and the result is written back, so bits
// outside the run survive. With 0x00F0 and elements {1, 0} from bit 3, bit 3 is set and bit 4
// cleared, giving 0x00E8. The number of registers is bit plus count, divided by 16 and rounded up:
// 12 + 8 needs two, 0 + 16 one, and 15 + 306 = 321 bits would need 21, so that row is refused.
// Even a run that covers whole registers is preceded by the read.
INSTANTIATE_TEST_SUITE_P(
    BitsInsideRegisters, WriteRequest,
    ::testing::Values(Write("bits 3-4 of 0x00F0 with 06", Address(1, 'W', '4', 3, 0x0010), {1, 0})
                          .Sends({{0x01, 0x03, 0x00, 0x10, 0x00, 0x01}, {0x01, 0x06, 0x00, 0x10, 0x00, 0xE8}})
                          .Answers({{0x01, 0x03, 0x02, 0x00, 0xF0}, {0x01, 0x06, 0x00, 0x10, 0x00, 0xE8}}),
                      Write("bits 3-4 of 0x00F0 with 16 on area G", Address(1, 'W', 'G', 3, 0x0010), {1, 0})
                          .Sends({{0x01, 0x03, 0x00, 0x10, 0x00, 0x01},
                                  {0x01, 0x10, 0x00, 0x10, 0x00, 0x01, 0x02, 0x00, 0xE8}})
                          .Answers({{0x01, 0x03, 0x02, 0x00, 0xF0}, {0x01, 0x10, 0x00, 0x10, 0x00, 0x01}}),
                      Write("area 3 reads with 04, writes with 06", Address(1, 'W', '3', 0, 0x0010), {1})
                          .Sends({{0x01, 0x04, 0x00, 0x10, 0x00, 0x01}, {0x01, 0x06, 0x00, 0x10, 0x12, 0x35}})
                          .Answers({{0x01, 0x04, 0x02, 0x12, 0x34}, {0x01, 0x06, 0x00, 0x10, 0x12, 0x35}}),
                      Write("area 3 over two registers writes with 16", Address(1, 'W', '3', 15, 0x0010), {1, 1})
                          .Sends({{0x01, 0x04, 0x00, 0x10, 0x00, 0x02},
                                  {0x01, 0x10, 0x00, 0x10, 0x00, 0x02, 0x04, 0x80, 0x00, 0x00, 0x01}})
                          .Answers({{0x01, 0x04, 0x04, 0x00, 0x00, 0x00, 0x00}, {0x01, 0x10, 0x00, 0x10, 0x00, 0x02}}),
                      Write("bit 12, 8 bits: two registers", Address(1, 'W', '6', 12, 0x0010), Elements(8, 1))
                          .Sends({{0x01, 0x03, 0x00, 0x10, 0x00, 0x02},
                                  {0x01, 0x10, 0x00, 0x10, 0x00, 0x02, 0x04, 0xF1, 0x23, 0x45, 0x6F}})
                          .Answers({{0x01, 0x03, 0x04, 0x01, 0x23, 0x45, 0x60}, {0x01, 0x10, 0x00, 0x10, 0x00, 0x02}}),
                      Write("bit 0, 32 bits: two registers", Address(1, 'W', '4', 0, 0x0010), Elements(32, 0))
                          .Sends({{0x01, 0x03, 0x00, 0x10, 0x00, 0x02},
                                  {0x01, 0x10, 0x00, 0x10, 0x00, 0x02, 0x04, 0x00, 0x00, 0x00, 0x00}})
                          .Answers({{0x01, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}, {0x01, 0x10, 0x00, 0x10, 0x00, 0x02}}),
                      Write("bit 0, 16 bits: one register", Address(1, 'W', '4', 0, 0x0010), Elements(16, 1))
                          .Sends({{0x01, 0x03, 0x00, 0x10, 0x00, 0x01}, {0x01, 0x06, 0x00, 0x10, 0xFF, 0xFF}})
                          .Answers({{0x01, 0x03, 0x02, 0x00, 0x00}, {0x01, 0x06, 0x00, 0x10, 0xFF, 0xFF}}),
                      Refused("bit 16 is not inside a register", Address(1, 'W', '4', 16, 0), {1}),
                      Refused("bit 254 is not inside a register", Address(1, 'W', 'G', 254, 0), {1}),
                      Refused("no bits", Address(1, 'W', '4', 3, 0), {1}).Count(0),
                      Refused("negative bits", Address(1, 'W', '4', 3, 0), {1}).Count(-1),
                      Refused("beyond the 20-register work buffer", Address(1, 'W', '4', 15, 0), Elements(306, 1))),
    mbtest::CaseName<WriteCase>);

TEST(WriteRequestLimits, TheLargestCoilWriteFillsTheFrameExactly)
{
    TestRecord r;
    // The quantity 0x07F8 is 2040 coils, which fill 255 data bytes, the largest value the one-byte
    // byte count can hold. Seven header bytes, the data and two CRC bytes make 264 in total.
    const Bytes request = mbtest::Concat({0x01, 0x0F, 0x00, 0x00, 0x07, 0xF8, 0xFF}, Bytes(255, 0xFF));
    r.port.QueueFrame(EchoOf(request));
    Elements values(kMaxBitsPerRequest, 1);
    ASSERT_EQ(MB_Write(r.Get(), Address(1, 'X', 'F', 255, 0), values.data(), kMaxBitsPerRequest), 1);
    // Has to be an ASSERT, because the next lines index the first frame and would read past an
    // empty vector if nothing had been sent.
    ASSERT_EQ(r.port.Writes().size(), 1u);
    EXPECT_EQ(r.port.Writes()[0].size(), static_cast<size_t>(kFrameBufferSize));
    EXPECT_EQ(r.port.Writes()[0], WithCrc(request));
}

TEST(WriteRequestLimits, TheLargestRegisterWritesFitTheFrame)
{
    struct Largest {
        PackedAddress address;
        int32_t count;
        size_t frameBytes;
    };
    // The frame is nine bytes plus two per register, so 263 means 127 registers and 261 means 126.
    // Pairs stop one register earlier because their count must be even, and 128 registers would
    // need a byte count of 256.
    for (const Largest& c : {Largest{Address(1, 'W', '4', 255, 0), kMaxRegsPerRequest, 263},
                             Largest{Address(1, 'W', 'X', 255, 0), kMaxPairRegsPerRequest, 261}}) {
        TestRecord r;
        // The limits fit in one byte, so the high byte of the quantity is a literal zero in the
        // request below. A limit above 255 would need both bytes built from the count.
        const uint8_t quantity = static_cast<uint8_t>(c.count);
        // All-zero data lets one expected frame serve both areas: a zero pair gets no sign fill
        // and looks the same after the swap.
        const Bytes request =
            mbtest::Concat({0x01, 0x10, 0x00, 0x00, 0x00, quantity, static_cast<uint8_t>(2 * c.count)},
                           Bytes(2 * static_cast<size_t>(c.count), 0x00));
        r.port.QueueFrame(EchoOf(request));
        Elements values(static_cast<size_t>(c.count), 0);
        ASSERT_EQ(MB_Write(r.Get(), c.address, values.data(), c.count), 1);
        ASSERT_EQ(r.port.Writes().size(), 1u);
        EXPECT_EQ(r.port.Writes()[0].size(), c.frameBytes);
        EXPECT_EQ(r.port.Writes()[0], WithCrc(request));
    }
}

TEST(WriteRequestLimits, TwentyRegistersAreTheMostBitsInsideRegistersTouch)
{
    // Bit 15 and 305 bits end at bit 15 of the twentieth register.
    TestRecord r;
    const Bytes read{0x01, 0x03, 0x00, 0x10, 0x00, 0x14};
    Bytes current;
    for (int i = 0; i < 20; ++i) {
        current.push_back(0x12);
        current.push_back(0x34);
    }
    // The registers start as 0x1234, and setting bit 15 of the first gives 0x9234. The other 304
    // ones cover the remaining 19 registers completely, so everything after these two bytes is
    // 0xFF.
    Bytes written{0x92, 0x34}; // bit 15 of the first register set, the rest kept
    written.resize(40, 0xFF);
    const Bytes write = mbtest::Concat({0x01, 0x10, 0x00, 0x10, 0x00, 0x14, 0x28}, written);
    // The answers must be queued in the order of the exchange, read first. The 0x28 in both frames
    // is the byte count, 40 bytes for 20 registers.
    r.port.QueueFrame(mbtest::Concat({0x01, 0x03, 0x28}, current));
    r.port.QueueFrame(EchoOf(write));
    Elements values(305, 1);
    ASSERT_EQ(MB_Write(r.Get(), Address(1, 'W', '4', 15, 0x0010), values.data(), 305), 1);
    EXPECT_EQ(r.port.Writes(), WithCrcEach({read, write}));
}

// One successful kind of write with the request it produces. WrongEcho derives the station's
// answer from that request and then spoils it, so no answer is stored here.
struct EchoCase {
    const char* what;
    PackedAddress address;
    Elements values;
    Bytes request; // without CRC
};

void PrintTo(const EchoCase& c, std::ostream* os)
{
    *os << c.what;
}

class WrongEcho : public ::testing::TestWithParam<EchoCase> { };

TEST_P(WrongEcho, AnAnswerThatDiffersInAnyEchoedByteFails)
{
    const EchoCase& c = GetParam();
    // Bytes 2 to 5 are the address and then the value or quantity. Flipping the lowest bit gives a
    // neighbouring number, such as 0x11 for 0x10, so the comparison has to cover each of these
    // bytes in full.
    for (size_t at = 2; at < 6; ++at) {
        // A new record for each position keeps the list of written frames down to the one request
        // that is checked below.
        TestRecord r;
        Bytes echo = EchoOf(c.request);
        echo[at] ^= 0x01;
        r.port.QueueFrame(echo);
        // Copied afresh on each pass: the row with pairs is swapped in place, and a second call on
        // the same buffer would send other bytes than c.request.
        Elements values = c.values;
        EXPECT_EQ(MB_Write(r.Get(), c.address, values.data(), static_cast<int32_t>(values.size())), 0) << "byte " << at;
        EXPECT_EQ(r.port.Writes(), std::vector<Bytes>{WithCrc(c.request)}) << "no resend, byte " << at;
        EXPECT_FALSE(mbtest::FaultBit(r.Get(), c.address.Station)) << "the station did answer";
    }
}

// Has a row for each function code that writes, plus one for pairs, where the host's {0x0002,
// 0x0001} must appear as 00 01 00 02 in the request.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrongEcho,
    ::testing::Values(
        EchoCase{"05", Address(1, 'X', '0', 255, 0x0010), {1}, {0x01, 0x05, 0x00, 0x10, 0xFF, 0x00}},
        EchoCase{"06", Address(1, 'W', '4', 255, 0x0010), {0x1234}, {0x01, 0x06, 0x00, 0x10, 0x12, 0x34}},
        EchoCase{"15", Address(1, 'X', 'F', 255, 0x0010), {1, 1}, {0x01, 0x0F, 0x00, 0x10, 0x00, 0x02, 0x01, 0x03}},
        EchoCase{
            "16", Address(1, 'W', 'G', 255, 0x0010), {0x1234}, {0x01, 0x10, 0x00, 0x10, 0x00, 0x01, 0x02, 0x12, 0x34}},
        EchoCase{"16 with pairs",
                 Address(1, 'W', 'X', 255, 0x0010),
                 {0x0002, 0x0001},
                 {0x01, 0x10, 0x00, 0x10, 0x00, 0x02, 0x04, 0x00, 0x01, 0x00, 0x02}}),
    mbtest::CaseName<EchoCase>);

// Without the current contents there is nothing to merge the two bits into, and a write would
// overwrite the other fourteen bits of the register. The call therefore has to end after the read
// request.
TEST(BitsInsideRegisters, AFailedReadBackSendsNoWrite)
{
    TestRecord r; // the station stays silent
    Elements values{1, 0};
    EXPECT_EQ(MB_Write(r.Get(), Address(1, 'W', '4', 3, 0x0010), values.data(), 2), 0);
    EXPECT_EQ(r.port.Writes(), std::vector<Bytes>{WithCrc({0x01, 0x03, 0x00, 0x10, 0x00, 0x01})});
    EXPECT_EQ(values, (Elements{1, 0}));
}

TEST(BitsInsideRegisters, AWrongEchoOfTheWriteFails)
{
    TestRecord r;
    r.port.QueueFrame({0x01, 0x03, 0x02, 0x00, 0xF0});
    // The merged value sent is 0x00E8, so this echo differs in its last byte only. It shows that
    // the second step of the read-modify-write is checked as strictly as a plain write.
    r.port.QueueFrame({0x01, 0x06, 0x00, 0x10, 0x00, 0xF0}); // the register unchanged
    Elements values{1, 0};
    EXPECT_EQ(MB_Write(r.Get(), Address(1, 'W', '4', 3, 0x0010), values.data(), 2), 0);
    EXPECT_EQ(r.port.Writes(),
              WithCrcEach({{0x01, 0x03, 0x00, 0x10, 0x00, 0x01}, {0x01, 0x06, 0x00, 0x10, 0x00, 0xE8}}));
}

// The buffer is converted before the exchange and is not restored when that fails. A caller who
// wants to try again must fill it anew: the first pair, now {0xFFFF, 0x8000}, would be taken as a
// low word of 0xFFFF and sent as FF FF FF FF.
TEST(Pairs, SignFillAndSwapStayWhenTheStationIsSilent)
{
    TestRecord r;
    Elements values{0x8000, 0x0001, 0x0005, 0x0000};
    EXPECT_EQ(MB_Write(r.Get(), Address(1, 'W', 'X', 255, 0x0010), values.data(), 4), 0);
    EXPECT_EQ(r.port.Writes(), std::vector<Bytes>{WithCrc({0x01, 0x10, 0x00, 0x10, 0x00, 0x04, 0x08, 0xFF, 0xFF, 0x80,
                                                           0x00, 0x00, 0x00, 0x00, 0x05})});
    EXPECT_EQ(values, (Elements{0xFFFF, 0x8000, 0x0000, 0x0005}));
}

} // namespace
