// Read requests of one chunk: area and data type pick 01, 02, 03 or 04; the
// answer's data become the host's values; refusals send nothing.
#include "modbus/read_requests.h"
#include "modbus/request_limits.h"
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
using mbtest::Elements;
using test::TestRecord;
using test::WithCrc;

// Runs single reads against a fake port: MB_Read gets an address and a count, and the tests
// compare the frame it sent and the values it handed back. Values start out as a marker, so an
// untouched buffer can be told from one that was filled. Three outcomes are covered: a refused
// read returns 0 with no port activity, a good answer returns 1 and fills the buffer, and a failed
// answer returns 0, keeps the buffer and sets the station's fault bit.
constexpr uint16_t kUntouched = 0xBEEF;

// A read of count elements at address: the request it sends, the answer the
// station gives and the values the host gets.
struct ReadCase {
    const char* what;
    PackedAddress address;
    int32_t count;
    Bytes request{}; // without CRC; empty: refused, nothing on the port
    Bytes answer{};  // without CRC
    Elements values{};

    // Sends, Answer and Gives each return a changed copy, so they can be chained on a temporary in
    // the table. A case that calls none of them keeps an empty request and counts as refused.
    ReadCase Sends(Bytes b) const { return test::With(*this, &ReadCase::request, std::move(b)); }
    ReadCase Answer(Bytes b) const { return test::With(*this, &ReadCase::answer, std::move(b)); }
    ReadCase Gives(Elements v) const { return test::With(*this, &ReadCase::values, std::move(v)); }
};

// Refused: nothing goes to the port.
ReadCase Refused(const char* what, PackedAddress address, int32_t count)
{
    // The request stays empty, and that is what the test body looks at to expect a refusal.
    return ReadCase{what, address, count};
}

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.what;
}

class ReadRequest : public ::testing::TestWithParam<ReadCase> { };

TEST_P(ReadRequest, SendsTheRequestAndUnpacksTheAnswer)
{
    const ReadCase& c = GetParam();
    TestRecord r;
    if (!c.answer.empty()) {
        r.port.QueueFrame(c.answer);
    }
    // Refused cases pass counts of 0, -1 and -8, so the buffer is made by the helper instead of
    // being sized directly from the count.
    Elements values = Buffer(c.count, kUntouched);
    const int32_t result = MB_Read(r.Get(), c.address, values.data(), c.count);
    if (c.request.empty()) {
        EXPECT_EQ(result, 0) << c.what;
        // Looks at all port events and not just writes, so a refused read may not touch the port
        // in any other way either.
        EXPECT_TRUE(r.port.events.empty()) << c.what;
        EXPECT_EQ(values, Buffer(c.count, kUntouched)) << c.what;
        // The checks below are for reads that were sent and answered.
        return;
    }
    EXPECT_EQ(result, 1) << c.what;
    EXPECT_EQ(r.port.Writes(), std::vector<Bytes>{WithCrc(c.request)}) << c.what;
    // Compares the whole buffer, so a marker left in any place fails the case.
    EXPECT_EQ(values, c.values) << c.what;
}

// The bits of CD 01 with the lowest bit of each byte first: CD is 1100 1101 and gives 1, 0, 1, 1,
// 0, 0, 1, 1, then 01 gives 1, 0. The six bits left in the second byte are padding and must not
// reach the host.
const Elements kTen{1, 0, 1, 1, 0, 0, 1, 1, 1, 0};

// The 255 in these addresses means that no bit number is given; the case with bit 5 shows that a
// read ignores it and returns the whole register, 8021. Registers arrive high byte first and are
// not sign extended, so FF FE is FFFE. An address above 16 bits is cut: 70000 is 11170 hex and
// goes out as 1170. The last two refusals ask for one element more than the limits allow, while
// the limits themselves are read in the test below.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadRequest,
    ::testing::Values(ReadCase{"coils with 01", Address(1, 'X', '0', 255, 0x0100), 10}
                          .Sends({0x01, 0x01, 0x01, 0x00, 0x00, 0x0A})
                          .Answer({0x01, 0x01, 0x02, 0xCD, 0x01})
                          .Gives(kTen),
                      ReadCase{"inputs with 02", Address(1, 'X', '1', 255, 0x0100), 10}
                          .Sends({0x01, 0x02, 0x01, 0x00, 0x00, 0x0A})
                          .Answer({0x01, 0x02, 0x02, 0xCD, 0x01})
                          .Gives(kTen),
                      ReadCase{"area 5 with 01", Address(7, 'X', '5', 255, 0x0002), 3}
                          .Sends({0x07, 0x01, 0x00, 0x02, 0x00, 0x03})
                          .Answer({0x07, 0x01, 0x01, 0x06})
                          .Gives({0, 1, 1}),
                      ReadCase{"area F with 01", Address(7, 'X', 'F', 255, 0x0002), 1}
                          .Sends({0x07, 0x01, 0x00, 0x02, 0x00, 0x01})
                          .Answer({0x07, 0x01, 0x01, 0x01})
                          .Gives({1}),
                      ReadCase{"input registers with 04", Address(1, 'W', '3', 255, 0x0064), 3}
                          .Sends({0x01, 0x04, 0x00, 0x64, 0x00, 0x03})
                          .Answer({0x01, 0x04, 0x06, 0x00, 0x01, 0x12, 0x34, 0xFF, 0xFE})
                          .Gives({0x0001, 0x1234, 0xFFFE}),
                      ReadCase{"holding registers with 03", Address(1, 'W', '4', 255, 0x0064), 10}
                          .Sends({0x01, 0x03, 0x00, 0x64, 0x00, 0x0A})
                          .Answer({0x01, 0x03, 0x14, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10})
                          .Gives({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
                      ReadCase{"area 6 with 03, type D", Address(0, 'D', '6', 255, 0xFFFF), 1}
                          .Sends({0x00, 0x03, 0xFF, 0xFF, 0x00, 0x01})
                          .Answer({0x00, 0x03, 0x02, 0xAB, 0xCD})
                          .Gives({0xABCD}),
                      ReadCase{"area G with 03, type B", Address(255, 'B', 'G', 255, 0x0010), 1}
                          .Sends({0xFF, 0x03, 0x00, 0x10, 0x00, 0x01})
                          .Answer({0xFF, 0x03, 0x02, 0x00, 0x01})
                          .Gives({0x0001}),
                      ReadCase{"pairs read as plain registers", Address(1, 'W', 'X', 255, 0x0010), 2}
                          .Sends({0x01, 0x03, 0x00, 0x10, 0x00, 0x02})
                          .Answer({0x01, 0x03, 0x04, 0x12, 0x34, 0x56, 0x78})
                          .Gives({0x1234, 0x5678}),
                      ReadCase{"a bit number reads whole registers", Address(1, 'W', '4', 5, 0x0010), 1}
                          .Sends({0x01, 0x03, 0x00, 0x10, 0x00, 0x01})
                          .Answer({0x01, 0x03, 0x02, 0x80, 0x21})
                          .Gives({0x8021}),
                      ReadCase{"any letter but X is word data", Address(1, 0xFF, '4', 255, 0x0010), 1}
                          .Sends({0x01, 0x03, 0x00, 0x10, 0x00, 0x01})
                          .Answer({0x01, 0x03, 0x02, 0x00, 0x07})
                          .Gives({0x0007}),
                      ReadCase{"only the low 16 bits of the address", Address(1, 'W', '4', 255, 70000), 1}
                          .Sends({0x01, 0x03, 0x11, 0x70, 0x00, 0x01})
                          .Answer({0x01, 0x03, 0x02, 0x00, 0x07})
                          .Gives({0x0007}),
                      Refused("bits on area 3", Address(1, 'X', '3', 255, 0), 1),
                      Refused("bits on area X", Address(1, 'X', 'X', 255, 0), 1),
                      Refused("words on area 0", Address(1, 'W', '0', 255, 0), 1),
                      Refused("words on area 2", Address(1, 'W', '2', 255, 0), 1),
                      Refused("words on an internal area", Address(1, 'W', 129, 255, 0), 1),
                      Refused("no bits", Address(1, 'X', '0', 255, 0), 0),
                      Refused("negative bits", Address(1, 'X', '1', 255, 0), -1),
                      Refused("no registers", Address(1, 'W', '4', 255, 0), 0),
                      Refused("negative registers", Address(1, 'W', '3', 255, 0), -8),
                      Refused("one bit too many", Address(1, 'X', '0', 255, 0), kMaxBitsPerRequest + 1),
                      Refused("one register too many", Address(1, 'W', '4', 255, 0), kMaxRegsPerRequest + 1)),
    mbtest::CaseName<ReadCase>);

TEST(ReadRequestLimits, TheLargestReadsFillTheirAnswers)
{
    {
        TestRecord r;
        // 2040 bits, 07F8 in the request, fill 255 bytes, the most that the one-byte count can
        // state.
        r.port.QueueFrame(mbtest::Concat({0x01, 0x01, 0xFF}, Bytes(255, 0xA5)));
        Elements values(kMaxBitsPerRequest, kUntouched);
        ASSERT_EQ(MB_Read(r.Get(), Address(1, 'X', '0', 255, 0), values.data(), kMaxBitsPerRequest), 1);
        EXPECT_EQ(r.port.Writes(), std::vector<Bytes>{WithCrc({0x01, 0x01, 0x00, 0x00, 0x07, 0xF8})});
        const Elements a5{1, 0, 1, 0, 0, 1, 0, 1};
        // A5 reads the same from either end, so the first and last eight values must be equal. The
        // last eight show that unpacking reached the final byte.
        EXPECT_EQ(Elements(values.begin(), values.begin() + 8), a5);
        EXPECT_EQ(Elements(values.end() - 8, values.end()), a5);
    }
    {
        TestRecord r;
        Bytes data;
        // Each high byte is the register's index and each low byte a constant, so a shifted or
        // swapped register is visible. The last index is 126, which gives 7E5A.
        for (int i = 0; i < kMaxRegsPerRequest; ++i) {
            data.push_back(static_cast<uint8_t>(i));
            data.push_back(0x5A);
        }
        // 127 registers take 254 bytes, FE in the byte count; one more register would need 256 and
        // not fit in that byte.
        r.port.QueueFrame(mbtest::Concat({0x01, 0x03, 0xFE}, data));
        Elements values(kMaxRegsPerRequest, kUntouched);
        ASSERT_EQ(MB_Read(r.Get(), Address(1, 'W', '4', 255, 0), values.data(), kMaxRegsPerRequest), 1);
        EXPECT_EQ(r.port.Writes(), std::vector<Bytes>{WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x7F})});
        EXPECT_EQ(values.front(), 0x005A);
        EXPECT_EQ(values.back(), 0x7E5A);
    }
}

struct FailedAnswer {
    const char* what;
    // Unlike the answers in ReadCase, this one includes its CRC, because one case needs a wrong
    // one.
    Bytes frame; // with its CRC as it arrives; empty: silence
};

void PrintTo(const FailedAnswer& c, std::ostream* os)
{
    *os << c.what;
}

class FailedRead : public ::testing::TestWithParam<FailedAnswer> { };

TEST_P(FailedRead, LeavesTheHostsValuesAsTheyWere)
{
    const FailedAnswer& c = GetParam();
    TestRecord r;
    if (!c.frame.empty()) {
        // The answer is put on the port when the request is written, so it cannot be taken for old
        // input from before the request. QueueBytes passes it on unchanged, where QueueFrame would
        // add a CRC.
        r.port.onWrite = [&](test::FakePort& port, const Bytes&) { port.QueueBytes(c.frame); };
    }
    // The request is for two registers, so a proper answer has four data bytes; the frames in the
    // table are measured against that.
    Elements regs(2, kUntouched);
    EXPECT_EQ(MB_Read(r.Get(), Address(1, 'W', '4', 255, 0x0010), regs.data(), 2), 0) << c.what;
    // Nothing may be copied before the whole answer has been checked, not even the first register.
    EXPECT_EQ(regs, Elements(2, kUntouched)) << c.what;
    EXPECT_TRUE(mbtest::FaultBit(r.Get(), 1)) << c.what;
}

Bytes BadCrc(Bytes frame)
{
    frame = WithCrc(frame);
    // One flipped bit in the last byte spoils the CRC and leaves the rest of the frame a correct
    // answer, so the CRC check alone can refuse it.
    frame.back() ^= 0x01;
    return frame;
}

// Apart from silence and the wrong CRC, these frames arrive intact, so their content has to be
// what refuses them. The last two carry four data bytes but state 5 and 3, so the byte count must
// agree with the request and not just be present.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedRead,
    ::testing::Values(FailedAnswer{"silence", {}}, FailedAnswer{"an exception answer", WithCrc({0x01, 0x83, 0x02})},
                      FailedAnswer{"a wrong CRC", BadCrc({0x01, 0x03, 0x04, 0x12, 0x34, 0x56, 0x78})},
                      FailedAnswer{"another function", WithCrc({0x01, 0x04, 0x04, 0x12, 0x34, 0x56, 0x78})},
                      FailedAnswer{"a byte count above the data", WithCrc({0x01, 0x03, 0x05, 0x12, 0x34, 0x56, 0x78})},
                      FailedAnswer{"a byte count below the data", WithCrc({0x01, 0x03, 0x03, 0x12, 0x34, 0x56, 0x78})}),
    mbtest::CaseName<FailedAnswer>);

} // namespace
