// Bits inside registers under "BitWr" 1 and 2: function 22 (mask write
// register), one request per register touched, with the masks of every bit
// of the run in that register; the answer must echo the whole request; under
// 2 a station that answers exception 01 falls back to read-back and write.
#include "modbus/write.h"
#include "request_support.h"
#include "support/test_record.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using mbtest::Address;
using mbtest::Bytes;
using mbtest::Elements;
using mbtest::WithCrcEach;
using test::TestRecord;

// The answer of 22: the request itself.
Bytes Echo22(const Bytes& request)
{
    // Function 22 is confirmed by an identical copy, so the expected answer needs no building.
    return request;
}

// An exception answer carries the function with its top bit set, 16 hex plus 80 hex giving 96, and
// then the code 01.
const Bytes kIllegalFunction22{0x01, 0x96, 0x01};

// One write and all it should cause: the frames sent, in order, the return value, and the
// station's method before and after.
struct MaskCase {
    const char* what;
    // Put into BitWr for the station before the write, so it picks between mask write and
    // read-back.
    uint16_t method;
    PackedAddress address;
    // One element per bit, starting at the bit number in the address; anything but 0 sets the bit.
    Elements values;
    // The whole traffic: a frame more, a frame less or another order fails the case.
    std::vector<Bytes> requests; // without CRC
    std::vector<Bytes> answers;  // without CRC; none: each request is echoed whole
    int32_t result;
    // Differs from method when exception 01 makes the station fall back; a later write then skips
    // function 22.
    uint16_t methodAfter;
};

void PrintTo(const MaskCase& c, std::ostream* os)
{
    *os << c.what;
}

class MaskWrite : public ::testing::TestWithParam<MaskCase> { };

TEST_P(MaskWrite, SendsTheFramesAndChecksTheirAnswers)
{
    const MaskCase& c = GetParam();
    TestRecord r;
    r.Status().BitWr[c.address.Station] = c.method;
    std::vector<Bytes> answers = c.answers;
    // An empty list stands for a station that accepts each mask write, so the cases that go well
    // need not repeat their frames.
    if (answers.empty()) {
        for (const Bytes& request : c.requests) {
            answers.push_back(Echo22(request));
        }
    }
    // The answers are queued before the write starts and used in this order, so each must stand at
    // the place of the request it answers.
    for (const Bytes& answer : answers) {
        r.port.QueueFrame(answer);
    }
    // A copy is passed so that the check further down can show that the write left the caller's
    // values alone.
    Elements values = c.values;
    EXPECT_EQ(MB_Write(r.Get(), c.address, values.data(), static_cast<int32_t>(values.size())), c.result);
    EXPECT_EQ(r.port.Writes(), WithCrcEach(c.requests));
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(r.Status().BitWr[c.address.Station], c.methodAfter);
    // The fault bit must be set exactly when the write returns 0. A fallback that ends well
    // therefore leaves no fault, although the station answered with an exception on the way.
    EXPECT_EQ(mbtest::FaultBit(r.Get(), c.address.Station), c.result == 0);
}

// The AND mask has a 0 for each bit written and the OR mask a 1 for each bit to set. Bits 3-5 with
// 1, 0, 7 give AND FFC7 and OR 0028, as 7 counts as 1. Bits 14-17 cross into the next register:
// 3FFF and C000, then FFFC and 0002. In a fallback the same bits are changed in the value read:
// 00F0 with bit 3 set and bit 4 cleared is 00E8. If the second register falls back, the first is
// not written again.
INSTANTIATE_TEST_SUITE_P(
    Frames, MaskWrite,
    ::testing::Values(
        MaskCase{"set bit 3",
                 BITWR_MASK,
                 Address(1, 'W', '4', 3, 0x0010),
                 {1},
                 {{0x01, 0x16, 0x00, 0x10, 0xFF, 0xF7, 0x00, 0x08}},
                 {},
                 1,
                 BITWR_MASK},
        MaskCase{"clear bit 3",
                 BITWR_MASK,
                 Address(1, 'W', '4', 3, 0x0010),
                 {0},
                 {{0x01, 0x16, 0x00, 0x10, 0xFF, 0xF7, 0x00, 0x00}},
                 {},
                 1,
                 BITWR_MASK},
        MaskCase{"bits 3-5 of one register in one request",
                 BITWR_MASK,
                 Address(1, 'W', '4', 3, 0x0010),
                 {1, 0, 7},
                 {{0x01, 0x16, 0x00, 0x10, 0xFF, 0xC7, 0x00, 0x28}},
                 {},
                 1,
                 BITWR_MASK},
        MaskCase{"bits 14-17: one request per register",
                 BITWR_MASK,
                 Address(1, 'W', '6', 14, 0x0010),
                 {1, 1, 0, 1},
                 {{0x01, 0x16, 0x00, 0x10, 0x3F, 0xFF, 0xC0, 0x00}, {0x01, 0x16, 0x00, 0x11, 0xFF, 0xFC, 0x00, 0x02}},
                 {},
                 1,
                 BITWR_MASK},
        MaskCase{"a whole register on area G",
                 BITWR_MASK,
                 Address(2, 'D', 'G', 0, 0x0100),
                 Elements(16, 1),
                 {{0x02, 0x16, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF}},
                 {},
                 1,
                 BITWR_MASK},
        MaskCase{"area 3 goes to the holding register, as its 06 and 16 do",
                 BITWR_MASK_OR_BACK,
                 Address(1, 'B', '3', 15, 0x0010),
                 {1},
                 {{0x01, 0x16, 0x00, 0x10, 0x7F, 0xFF, 0x80, 0x00}},
                 {},
                 1,
                 BITWR_MASK_OR_BACK},
        MaskCase{"exception 01 under 2: falls back, reads back and writes",
                 BITWR_MASK_OR_BACK,
                 Address(1, 'W', '4', 3, 0x0010),
                 {1, 0},
                 {{0x01, 0x16, 0x00, 0x10, 0xFF, 0xE7, 0x00, 0x08},
                  {0x01, 0x03, 0x00, 0x10, 0x00, 0x01},
                  {0x01, 0x06, 0x00, 0x10, 0x00, 0xE8}},
                 {kIllegalFunction22, {0x01, 0x03, 0x02, 0x00, 0xF0}, {0x01, 0x06, 0x00, 0x10, 0x00, 0xE8}},
                 1,
                 BITWR_FELL_BACK},
        MaskCase{"exception 01 on the second register: the rest is read back and written",
                 BITWR_MASK_OR_BACK,
                 Address(1, 'W', '4', 14, 0x0010),
                 {1, 1, 0, 1},
                 {{0x01, 0x16, 0x00, 0x10, 0x3F, 0xFF, 0xC0, 0x00},
                  {0x01, 0x16, 0x00, 0x11, 0xFF, 0xFC, 0x00, 0x02},
                  {0x01, 0x03, 0x00, 0x11, 0x00, 0x01},
                  {0x01, 0x06, 0x00, 0x11, 0x12, 0x36}},
                 {{0x01, 0x16, 0x00, 0x10, 0x3F, 0xFF, 0xC0, 0x00},
                  kIllegalFunction22,
                  {0x01, 0x03, 0x02, 0x12, 0x35},
                  {0x01, 0x06, 0x00, 0x11, 0x12, 0x36}},
                 1,
                 BITWR_FELL_BACK},
        MaskCase{"after the fallback: read-back and write at once",
                 BITWR_FELL_BACK,
                 Address(1, 'W', '4', 3, 0x0010),
                 {1},
                 {{0x01, 0x03, 0x00, 0x10, 0x00, 0x01}, {0x01, 0x06, 0x00, 0x10, 0x00, 0x08}},
                 {{0x01, 0x03, 0x02, 0x00, 0x00}, {0x01, 0x06, 0x00, 0x10, 0x00, 0x08}},
                 1,
                 BITWR_FELL_BACK},
        MaskCase{"any other method writes as 0 does",
                 300,
                 Address(1, 'W', 'G', 3, 0x0010),
                 {1},
                 {{0x01, 0x03, 0x00, 0x10, 0x00, 0x01}, {0x01, 0x10, 0x00, 0x10, 0x00, 0x01, 0x02, 0x00, 0x08}},
                 {{0x01, 0x03, 0x02, 0x00, 0x00}, {0x01, 0x10, 0x00, 0x10, 0x00, 0x01}},
                 1,
                 300},
        MaskCase{"exception 01 under 1: the write fails, no fallback",
                 BITWR_MASK,
                 Address(1, 'W', '4', 3, 0x0010),
                 {1},
                 {{0x01, 0x16, 0x00, 0x10, 0xFF, 0xF7, 0x00, 0x08}},
                 {kIllegalFunction22},
                 0,
                 BITWR_MASK},
        MaskCase{"exception 02 under 2: the write fails, no fallback",
                 BITWR_MASK_OR_BACK,
                 Address(1, 'W', '4', 3, 0x0010),
                 {1},
                 {{0x01, 0x16, 0x00, 0x10, 0xFF, 0xF7, 0x00, 0x08}},
                 {{0x01, 0x96, 0x02}},
                 0,
                 BITWR_MASK_OR_BACK},
        MaskCase{"a failed first register sends nothing for the second",
                 BITWR_MASK_OR_BACK,
                 Address(1, 'W', '4', 15, 0x0010),
                 {1, 1},
                 {{0x01, 0x16, 0x00, 0x10, 0x7F, 0xFF, 0x80, 0x00}},
                 {{0x01, 0x96, 0x04}},
                 0,
                 BITWR_MASK_OR_BACK}),
    mbtest::CaseName<MaskCase>);

// Every byte of the echo is checked: address, AND mask and OR mask.
TEST(MaskWrite, AnAnswerThatDiffersInAnyEchoedByteFails)
{
    // The request for bits 3-5 with 1, 0, 1: AND mask FFC7 and OR mask 0028. It has to match the
    // write made in the loop, or the echo would differ for another reason.
    const Bytes request{0x01, 0x16, 0x00, 0x10, 0xFF, 0xC7, 0x00, 0x28};
    // Starts after the station and function bytes, leaving two bytes each of address, AND mask and
    // OR mask to spoil in turn.
    for (size_t at = 2; at < request.size(); ++at) {
        // A fresh record each time, so a fault or a leftover answer from one byte cannot affect
        // the next.
        TestRecord r;
        r.Status().BitWr[1] = BITWR_MASK_OR_BACK;
        Bytes echo = request;
        // Flipping one bit is the smallest difference. The CRC is added when the frame is queued,
        // so it is valid and the comparison with the request has to catch the change.
        echo[at] ^= 0x01;
        r.port.QueueFrame(echo);
        Elements values{1, 0, 1};
        EXPECT_EQ(MB_Write(r.Get(), Address(1, 'W', '4', 3, 0x0010), values.data(), 3), 0) << "byte " << at;
        EXPECT_EQ(r.port.Writes(), WithCrcEach({request})) << "no resend, no fallback, byte " << at;
        // A wrong echo does not say that the station lacks function 22, so the method must stay as
        // it was; the table above shows exception 01 causing the change.
        EXPECT_EQ(r.Status().BitWr[1], BITWR_MASK_OR_BACK);
    }
}

// The station's method is its own: the one beside it still reads back.
TEST(MaskWrite, TheMethodIsPerStation)
{
    TestRecord r;
    // BitWr is indexed by station number. Station 1 gets the mask method here while the write
    // below goes to station 2, whose entry is left as the record starts.
    r.Status().BitWr[1] = BITWR_MASK;
    // Station 2 is read first and reports 0000; setting bit 0 makes 0001, which goes out with
    // function 06.
    r.port.QueueFrame({0x02, 0x03, 0x02, 0x00, 0x00});
    r.port.QueueFrame({0x02, 0x06, 0x00, 0x10, 0x00, 0x01});
    Elements values{1};
    EXPECT_EQ(MB_Write(r.Get(), Address(2, 'W', '4', 0, 0x0010), values.data(), 1), 1);
    // An index mixed up between stations would show here as a single frame with function 16 hex.
    EXPECT_EQ(r.port.Writes(),
              WithCrcEach({{0x02, 0x03, 0x00, 0x10, 0x00, 0x01}, {0x02, 0x06, 0x00, 0x10, 0x00, 0x01}}));
}

} // namespace
