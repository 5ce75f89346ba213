// The TianHong read/write slot: word access to the bit areas, the register
// mapping, chunked runs, refusals and the exchange bracket.
#include "host/packed_address.h"
#include "support/case_row.h"
#include "support/test_record.h"
#include "tianhong/readwrite.h"
#include "tianhong/words.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using test::Bytes;
using test::FakePort;
using test::PortEvent;
using test::RecordOptions;
using test::TestRecord;
using test::WithCrc;

// The request tables spell this station out as their leading 0x01, so a change here needs those
// bytes changed too.
constexpr uint8_t kStation = 1;

// The other options keep their defaults, among them retryCount 3 and init true, so a TestRecord
// built from this has been through PLC_Init under that name.
RecordOptions TianHong()
{
    RecordOptions o;
    o.protocol = "TianHong";
    return o;
}

struct Tag {
    uint8_t dataType;
    uint8_t area;
    uint32_t address;
};

// Calls the record's own ReadWrite slot, not the TianHong function behind it, so the protocol
// selection is exercised as well. The slot takes the packed address as two 32-bit halves, low half
// first.
int32_t ReadWrite(TestRecord& r, const Tag& tag, int32_t direction, uint16_t* values, int32_t count)
{
    const uint64_t packed = PackedAddress_Make(kStation, tag.dataType, tag.area, PACKED_BIT_NONE, tag.address);
    return r->Entries.ReadWrite(r.Get(), static_cast<uint32_t>(packed), static_cast<uint32_t>(packed >> 32), direction,
                                values, count, 0);
}

// The case tables leave out the CRC; adding it here makes them comparable with the bytes FakePort
// recorded on the wire.
std::vector<Bytes> Framed(const std::vector<Bytes>& requests)
{
    std::vector<Bytes> out;
    for (const Bytes& b : requests) {
        out.push_back(WithCrc(b));
    }
    return out;
}

// Exactly one exchange call: PreExchange(0), then the bracket opened and closed.
void ExpectOneBracket(const FakePort& port)
{
    EXPECT_EQ(port.Count(PortEvent::PreExchange), 1);
    // front() and back() below need at least one event. The assertion leaves just this helper; the
    // calling test goes on.
    ASSERT_FALSE(port.events.empty());
    EXPECT_EQ(port.events.front().kind, PortEvent::PreExchange);
    EXPECT_EQ(port.events.front().arg, 0);
    EXPECT_EQ(port.BracketFlags(), (std::vector<int32_t>{1, 0}));
    // With the flags known to be 1 then 0, a SetExchange in last place must be the closing one, so
    // no Read or Write came after the bracket was closed.
    EXPECT_EQ(port.events.back().kind, PortEvent::SetExchange);
}

// One exchange with its expected wire bytes. The const methods each return a changed copy, so a
// row reads as a chain that names what it sets.
struct SingleCase {
    const char* name;
    Tag tag;
    int32_t direction;
    std::vector<uint16_t> values{}; // sent on a write; expected afterwards in both directions
    Bytes request{};                // without CRC
    Bytes answer{};                 // without CRC

    // Writing and Gives fill the same member: a write case names what it sends, a read case what
    // it expects, and a row uses one of the two.
    SingleCase Writing(std::vector<uint16_t> v) const { return test::With(*this, &SingleCase::values, std::move(v)); }
    SingleCase Sends(Bytes b) const { return test::With(*this, &SingleCase::request, std::move(b)); }
    SingleCase Answer(Bytes b) const { return test::With(*this, &SingleCase::answer, std::move(b)); }
    SingleCase Gives(std::vector<uint16_t> v) const { return test::With(*this, &SingleCase::values, std::move(v)); }
};

// Register addresses are mapped before they go on the wire: 'W' on area '4' at 100 asks for
// register 2 x 100 - 128 = 72 (0x48), and address 0 wraps to 0xFF80. Bit data ('X') keeps its
// address, with the first host value in the lowest bit: the answer 0xCD, 0x01 gives 1, 0, 1, 1, 0,
// 0, 1, 1, 1, 0. In the single coil write any value but 0 counts as on, so 3 is sent as 0xFF00.
class SingleRequest : public ::testing::TestWithParam<SingleCase> { };

TEST_P(SingleRequest, SendsTheMappedRequestAndFillsOrKeepsTheHostValues)
{
    const SingleCase& c = GetParam();
    TestRecord r(TianHong());
    r.port.QueueFrame(c.answer);
    // A read starts from 0x5A5A in a buffer sized by the expected values, so an element left
    // unfilled shows. A write starts from the values to send, and the comparison below then proves
    // that the driver left them alone.
    std::vector<uint16_t> values = c.direction == RW_WRITE ? c.values : std::vector<uint16_t>(c.values.size(), 0x5A5A);

    EXPECT_EQ(ReadWrite(r, c.tag, c.direction, values.data(), static_cast<int32_t>(values.size())), 1);

    // Compares the whole list of writes, so a repeated or additional request fails the case too.
    EXPECT_EQ(r.port.Writes(), Framed({c.request}));
    EXPECT_EQ(values, c.values);
    ExpectOneBracket(r.port);
}

// Word data on bit areas: bit j of host word k is the bit at 16 x address + 16k + j.
INSTANTIATE_TEST_SUITE_P(Cases, SingleRequest,
                         ::testing::Values(SingleCase{"WordOnCoilsAt2", {'W', '0', 2}, RW_READ}
                                               .Sends({0x01, 0x01, 0x00, 0x20, 0x00, 0x10})
                                               .Answer({0x01, 0x01, 0x02, 0x01, 0x80})
                                               .Gives({0x8001}),
                                           SingleCase{"ThreeWordsOnInputs", {'W', '1', 0}, RW_READ}
                                               .Sends({0x01, 0x02, 0x00, 0x00, 0x00, 0x30})
                                               .Answer({0x01, 0x02, 0x06, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A})
                                               .Gives({0x1234, 0x5678, 0x9ABC}),
                                           SingleCase{"HoldingAt100", {'W', '4', 100}, RW_READ}
                                               .Sends({0x01, 0x03, 0x00, 0x48, 0x00, 0x02})
                                               .Answer({0x01, 0x03, 0x04, 0x12, 0x34, 0xBE, 0xEF})
                                               .Gives({0x1234, 0xBEEF}),
                                           SingleCase{"InputRegsAt64", {'W', '3', 64}, RW_READ}
                                               .Sends({0x01, 0x04, 0x00, 0x00, 0x00, 0x01})
                                               .Answer({0x01, 0x04, 0x02, 0xAB, 0xCD})
                                               .Gives({0xABCD}),
                                           SingleCase{"InputRegsAt0Wraps", {'D', '3', 0}, RW_READ}
                                               .Sends({0x01, 0x04, 0xFF, 0x80, 0x00, 0x01})
                                               .Answer({0x01, 0x04, 0x02, 0x01, 0x02})
                                               .Gives({0x0102}),
                                           SingleCase{"BitsUnmapped", {'X', '0', 0x100}, RW_READ}
                                               .Sends({0x01, 0x01, 0x01, 0x00, 0x00, 0x0A})
                                               .Answer({0x01, 0x01, 0x02, 0xCD, 0x01})
                                               .Gives({1, 0, 1, 1, 0, 0, 1, 1, 1, 0}),
                                           SingleCase{"InputBits", {'X', '1', 5}, RW_READ}
                                               .Sends({0x01, 0x02, 0x00, 0x05, 0x00, 0x02})
                                               .Answer({0x01, 0x02, 0x01, 0x02})
                                               .Gives({0, 1}),
                                           SingleCase{"WordWriteOnCoils", {'W', '0', 1}, RW_WRITE}
                                               .Writing({0x8001})
                                               .Sends({0x01, 0x0F, 0x00, 0x10, 0x00, 0x10, 0x02, 0x01, 0x80})
                                               .Answer({0x01, 0x0F, 0x00, 0x10, 0x00, 0x10}),
                                           SingleCase{"OneHoldingWrite", {'W', '4', 70}, RW_WRITE}
                                               .Writing({0x1234})
                                               .Sends({0x01, 0x06, 0x00, 0x0C, 0x12, 0x34})
                                               .Answer({0x01, 0x06, 0x00, 0x0C, 0x12, 0x34}),
                                           SingleCase{"ThreeHoldingWrites", {'W', '4', 70}, RW_WRITE}
                                               .Writing({1, 2, 0xFFFF})
                                               .Sends({0x01, 0x10, 0x00, 0x0C, 0x00, 0x03, 0x06, 0x00, 0x01, 0x00, 0x02,
                                                       0xFF, 0xFF})
                                               .Answer({0x01, 0x10, 0x00, 0x0C, 0x00, 0x03}),
                                           SingleCase{"OneCoilOn5Unmapped", {'X', '5', 7}, RW_WRITE}
                                               .Writing({3})
                                               .Sends({0x01, 0x05, 0x00, 0x07, 0xFF, 0x00})
                                               .Answer({0x01, 0x05, 0x00, 0x07, 0xFF, 0x00}),
                                           SingleCase{"TwoCoilsOn0", {'X', '0', 7}, RW_WRITE}
                                               .Writing({1, 0})
                                               .Sends({0x01, 0x0F, 0x00, 0x07, 0x00, 0x02, 0x01, 0x01})
                                               .Answer({0x01, 0x0F, 0x00, 0x07, 0x00, 0x02}),
                                           SingleCase{"OneCoilOnFUses15", {'X', 'F', 3}, RW_WRITE}
                                               .Writing({1})
                                               .Sends({0x01, 0x0F, 0x00, 0x03, 0x00, 0x01, 0x01, 0x01})
                                               .Answer({0x01, 0x0F, 0x00, 0x03, 0x00, 0x01})),
                         [](const ::testing::TestParamInfo<SingleCase>& info) { return std::string(info.param.name); });

struct EchoCase {
    const char* name;
    std::vector<uint16_t> values;
    Bytes answer;
};

// The answers carry a correct CRC, and what is wrong is the echoed content. Address 70 maps to
// register 2 x 70 - 128 = 12 (0x0C), so an echo naming 0x46, the host's unmapped 70, must be
// rejected as well.
class WrongEcho : public ::testing::TestWithParam<EchoCase> { };

TEST_P(WrongEcho, FailsTheRegisterWriteAndClosesTheBracket)
{
    TestRecord r(TianHong());
    r.port.QueueFrame(GetParam().answer);
    std::vector<uint16_t> values = GetParam().values;

    EXPECT_EQ(ReadWrite(r, {'W', '4', 70}, RW_WRITE, values.data(), static_cast<int32_t>(values.size())), 0);

    // The record allows three retries, yet a wrong echo must not cause the write to be sent again.
    EXPECT_EQ(r.port.Count(PortEvent::Write), 1);
    ExpectOneBracket(r.port);
}

INSTANTIATE_TEST_SUITE_P(Answers, WrongEcho,
                         ::testing::Values(EchoCase{"OtherValue", {0x1234}, {0x01, 0x06, 0x00, 0x0C, 0x12, 0x35}},
                                           EchoCase{"UnmappedRegister", {0x1234}, {0x01, 0x06, 0x00, 0x46, 0x12, 0x34}},
                                           EchoCase{"OtherQuantity", {1, 2, 3}, {0x01, 0x10, 0x00, 0x0C, 0x00, 0x02}}),
                         [](const ::testing::TestParamInfo<EchoCase>& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    Tag tag;
    int32_t direction;
};

// These combinations of data type, area and direction are turned down after the bracket has been
// opened, so the close must still happen. That differs from the TianHongRefusal tests, where the
// port sees no call at all.
class Refused : public ::testing::TestWithParam<RefusedCase> { };

TEST_P(Refused, OpensAndClosesTheBracketButSendsNothing)
{
    TestRecord r(TianHong());
    // Two different values, so that overwriting or swapping them would show in the checks at the
    // end.
    uint16_t values[2] = {0x1111, 0x2222};

    EXPECT_EQ(ReadWrite(r, GetParam().tag, GetParam().direction, values, 2), 0);

    EXPECT_EQ(r.port.Count(PortEvent::Write), 0);
    EXPECT_EQ(r.port.Count(PortEvent::Read), 0);
    ExpectOneBracket(r.port);
    EXPECT_EQ(values[0], 0x1111);
    EXPECT_EQ(values[1], 0x2222);
}

// WordWriteOnInputRegs uses address 64, which maps to register 0 and is accepted for a read in the
// cases above; it is the direction that gets it refused.
INSTANTIATE_TEST_SUITE_P(Cases, Refused,
                         ::testing::Values(RefusedCase{"WordWriteOnInputs", {'W', '1', 0}, RW_WRITE},
                                           RefusedCase{"WordWriteOnArea2", {'W', '2', 0}, RW_WRITE},
                                           RefusedCase{"WordWriteOnInputRegs", {'W', '3', 64}, RW_WRITE},
                                           RefusedCase{"WordReadOnArea2", {'W', '2', 0}, RW_READ},
                                           RefusedCase{"WordReadOnCoils5", {'W', '5', 0}, RW_READ},
                                           RefusedCase{"WordReadOnHolding6", {'W', '6', 0}, RW_READ},
                                           RefusedCase{"BitReadOnHolding", {'X', '4', 0}, RW_READ},
                                           RefusedCase{"BitWriteOnInputs", {'X', '1', 0}, RW_WRITE},
                                           RefusedCase{"ReadLenRead", {'W', AREA_READLEN, 1}, RW_READ},
                                           RefusedCase{"ReadLenWrite", {'W', AREA_READLEN, 1}, RW_WRITE},
                                           RefusedCase{"OtherDirection", {'W', '4', 64}, 2}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                             return std::string(info.param.name);
                         });

// A device for runs of several chunks: coil j is on when j is a multiple of 3
// or 7, and register w holds 0x1000 + 3w. It answers every read it is sent.
bool CoilOf(uint32_t j)
{
    // The pattern repeats every 21 coils, which is no multiple of 8 or 16, so data displaced by a
    // byte or a word does not match by chance. Coils 0 to 15 make the word 0xD2C9.
    return j % 3 == 0 || j % 7 == 0;
}

uint16_t RegisterOf(uint32_t w)
{
    // Because 3 is odd, no two 16-bit register numbers share a value, so a chunk stored at the
    // wrong place is noticed. Register 72 holds 0x10D8.
    return static_cast<uint16_t>(0x1000 + 3 * w);
}

// Fits FakePort::onWrite: it decodes the request just written and queues the answer before the
// driver's next Read. The request must hold at least six bytes, and its CRC is not looked at. Any
// function other than 0x01 and 0x02 is answered as a register read.
void AnswerReads(FakePort& port, const Bytes& request)
{
    const uint8_t function = request[1];
    const uint32_t start = static_cast<uint32_t>(request[2] << 8 | request[3]);
    const uint32_t quantity = static_cast<uint32_t>(request[4] << 8 | request[5]);
    // The third byte is the byte count, filled in once the data is complete.
    Bytes answer = {request[0], function, 0};
    if (function == 0x01 || function == 0x02) {
        // Rounds up to whole bytes: 2040 bits take 255, the largest count the single length byte
        // can carry, and 10 bits take 2.
        answer.resize(3 + (quantity + 7) / 8, 0);
        for (uint32_t i = 0; i < quantity; ++i) {
            // Bits are packed from the low end of each byte, so coil start + 9 lands in bit 1 of
            // the second data byte.
            answer[3 + i / 8] = static_cast<uint8_t>(answer[3 + i / 8] | (CoilOf(start + i) ? 1u << (i % 8) : 0u));
        }
    } else {
        for (uint32_t i = 0; i < quantity; ++i) {
            // Register numbers wrap at 16 bits, as mapped addresses below 64 do. The high byte
            // goes out first.
            answer.push_back(static_cast<uint8_t>(RegisterOf((start + i) & 0xFFFF) >> 8));
            answer.push_back(static_cast<uint8_t>(RegisterOf((start + i) & 0xFFFF)));
        }
    }
    answer[2] = static_cast<uint8_t>(answer.size() - 3);
    port.QueueFrame(answer);
}

// A read too long for one request. expected computes element i from the host address,
// independently of how the run was cut, so an error at the seam between two chunks shows up as a
// wrong element.
struct RunCase {
    const char* name;
    Tag tag;
    int32_t count;
    std::vector<Bytes> requests; // without CRC
    uint16_t (*expected)(uint32_t address, int32_t i);
};

uint16_t CoilValue(uint32_t address, int32_t i)
{
    return CoilOf(address + static_cast<uint32_t>(i)) ? 1 : 0;
}

// Builds host word i from the same coil pattern the device answers with: at address 3 the first
// word covers coils 48 to 63 and comes to 0x934B.
uint16_t CoilWord(uint32_t address, int32_t i)
{
    uint16_t word = 0;
    for (uint32_t j = 0; j < 16; ++j) {
        word = static_cast<uint16_t>(word | (CoilOf(16 * (address + static_cast<uint32_t>(i)) + j) ? 1u << j : 0u));
    }
    return word;
}

// Contiguous on the wire from 2 x address - 128.
uint16_t MappedRegister(uint32_t address, int32_t i)
{
    // The index advances by one register per element, though the host address counts double:
    // address 100 with i = 127 gives 72 + 127 = 199. For addresses below 64 the unsigned
    // difference wraps, and the mask brings it back to 16 bits.
    return RegisterOf((2 * address - 128 + static_cast<uint32_t>(i)) & 0xFFFF);
}

class Run : public ::testing::TestWithParam<RunCase> { };

TEST_P(Run, CutsTheRunIntoChunksThatFollowEachOther)
{
    const RunCase& c = GetParam();
    TestRecord r(TianHong());
    // Answers are made per request, so the test does not fix beforehand how many chunks there will
    // be; the comparison of the writes below does that.
    r.port.onWrite = AnswerReads;
    std::vector<uint16_t> values(static_cast<size_t>(c.count), 0x5A5A);

    EXPECT_EQ(ReadWrite(r, c.tag, RW_READ, values.data(), c.count), 1);

    // Checks where each chunk starts and how long it is, in order.
    EXPECT_EQ(r.port.Writes(), Framed(c.requests));
    for (int32_t i = 0; i < c.count; ++i) {
        ASSERT_EQ(values[static_cast<size_t>(i)], c.expected(c.tag.address, i)) << "element " << i;
    }
    ExpectOneBracket(r.port);
}

// For the word case, 200 words from 3 start at coil 48 (0x30). The first request takes 2032 bits
// (0x7F0), and the other 73 words follow at coil 48 + 2032 = 2080 (0x820) with 1168 bits (0x490).
INSTANTIATE_TEST_SUITE_P(Cases, Run,
                         ::testing::Values(
                             // 2040 + 960 bits, the second request at address + 2040.
                             RunCase{"ThreeThousandCoils",
                                     {'X', '0', 10},
                                     3000,
                                     {{0x01, 0x01, 0x00, 0x0A, 0x07, 0xF8}, {0x01, 0x01, 0x08, 0x02, 0x03, 0xC0}},
                                     CoilValue},
                             // 127 words (2032 bits) fill the work buffer as far as a request goes.
                             RunCase{"TwoHundredWordsOnCoils",
                                     {'W', '0', 3},
                                     200,
                                     {{0x01, 0x01, 0x00, 0x30, 0x07, 0xF0}, {0x01, 0x01, 0x08, 0x20, 0x04, 0x90}},
                                     CoilWord},
                             // 127 registers from 72, then 73 from 72 + 127 = 199.
                             RunCase{"TwoHundredHoldingRegs",
                                     {'W', '4', 100},
                                     200,
                                     {{0x01, 0x03, 0x00, 0x48, 0x00, 0x7F}, {0x01, 0x03, 0x00, 0xC7, 0x00, 0x49}},
                                     MappedRegister}),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// The call reports 0 although the first chunk arrived, and that chunk's 127 elements stay in the
// host buffer. A caller therefore cannot take 0 to mean that its buffer is unchanged.
TEST(TianHongRun, AFailedChunkEndsTheRunAndKeepsTheRestOfTheBuffer)
{
    TestRecord r(TianHong());
    r.port.onWrite = [](FakePort& port, const Bytes& request) {
        // The current Write is already in the log when onWrite runs, so a count of 1 means the
        // first request. After that the script stays empty and Reads return 0, a timeout.
        if (port.Count(PortEvent::Write) == 1) {
            AnswerReads(port, request);
        } // later requests stay unanswered
    };
    std::vector<uint16_t> values(200, 0x5A5A);

    EXPECT_EQ(ReadWrite(r, {'W', '4', 100}, RW_READ, values.data(), 200), 0);

    // Elements 126 and 127 lie on either side of the chunk boundary: the last one served, register
    // 198, and the first one left alone.
    EXPECT_EQ(values[126], MappedRegister(100, 126));
    EXPECT_EQ(values[127], 0x5A5A);
    EXPECT_EQ(values[199], 0x5A5A);
    EXPECT_EQ(r.Status().Lamp[kStation], 1); // the engine's own supervision still applies
    ExpectOneBracket(r.port);
}

// One request carries at most 127 words of bits (2032 of the 2040 work elements).
TEST(TianHongWords, RefuseMoreWordsThanOneRequestHolds)
{
    // The functions are called directly here, below the slot, which would have cut 128 words into
    // two requests. 128 words would need 2048 bits, more than the 2040 elements available.
    TestRecord r(TianHong());
    std::vector<uint16_t> values(128, 0x5A5A);
    PackedAddress coils{kStation, 'W', '0', PACKED_BIT_NONE, 0};

    EXPECT_EQ(TH_ReadWords(r.Get(), coils, values.data(), 128), 0);
    EXPECT_EQ(TH_WriteWords(r.Get(), coils, values.data(), 128), 0);
    // Zero words is a refusal at this level, whereas the slot reports success for a count of zero.
    EXPECT_EQ(TH_ReadWords(r.Get(), coils, values.data(), 0), 0);

    // Not even a bracket is logged: opening it is left to the slot.
    EXPECT_TRUE(r.port.events.empty());
    EXPECT_EQ(values[0], 0x5A5A);
}

// Element i stands for station 6 + i, and station s is bit s % 8 of byte s / 8. The four elements
// cover stations 6 to 9 and so cross from the first byte into the second.
TEST(TianHongStationBits, AreReadAndWrittenInsideTheBracketWithoutARequest)
{
    TestRecord r(TianHong());
    r->StationFaultBits[0] = 0x40; // station 6
    r->StationFaultBits[1] = 0x02; // station 9
    // Starts at 9, so the zeros expected below must really have been stored.
    uint16_t values[4] = {9, 9, 9, 9};
    const uint64_t packed = PackedAddress_Make(6, 'X', AREA_STATION_BITS, PACKED_BIT_NONE, 0);
    const auto low = static_cast<uint32_t>(packed);
    const auto high = static_cast<uint32_t>(packed >> 32);

    EXPECT_EQ(r->Entries.ReadWrite(r.Get(), low, high, RW_READ, values, 4, 0), 1);
    EXPECT_EQ(std::vector<uint16_t>(values, values + 4), (std::vector<uint16_t>{1, 0, 0, 1}));

    const uint16_t written[4] = {0, 1, 1, 0};
    std::copy(written, written + 4, values);
    EXPECT_EQ(r->Entries.ReadWrite(r.Get(), low, high, RW_WRITE, values, 4, 0), 1);
    // Writing 0, 1, 1, 0 clears stations 6 and 9 and sets 7 (bit 7 of the first byte) and 8 (bit 0
    // of the second).
    EXPECT_EQ(r->StationFaultBits[0], 0x80);
    EXPECT_EQ(r->StationFaultBits[1], 0x01);

    EXPECT_EQ(r.port.Count(PortEvent::Write), 0);
    // Two slot calls, so two complete brackets, one after the other.
    EXPECT_EQ(r.port.BracketFlags(), (std::vector<int32_t>{1, 0, 1, 0}));
}

// A count of zero or less is a success with nothing to do and returns 1, while a missing
// initialisation, null values or an invalid address return 0. Neither kind may reach the port, not
// even to open the bracket.
TEST(TianHongRefusal, TouchesNoPortWithoutWorkToDo)
{
    // A read of one register at 100, refused unless a row says otherwise.
    struct Case {
        const char* name;
        bool initialised = true;
        bool nullValues = false;
        bool invalidAddress = false;
        int32_t count = 1;
        int32_t result = 0;

        Case Uninitialised() const { return test::With(*this, &Case::initialised, false); }
        Case NullValues() const { return test::With(*this, &Case::nullValues, true); }
        Case InvalidAddress() const { return test::With(*this, &Case::invalidAddress, true); }
        Case Count(int32_t n) const { return test::With(*this, &Case::count, n); }
        Case Succeeds() const { return test::With(*this, &Case::result, 1); }
    };
    const Case cases[] = {
        Case{"CountZero"}.Count(0).Succeeds(),   Case{"CountNegative"}.Count(-5).Succeeds(),
        Case{"NotInitialised"}.Uninitialised(),  Case{"NullValues"}.NullValues(),
        Case{"InvalidAddress"}.InvalidAddress(),
    };
    for (const Case& c : cases) {
        TestRecord r(TianHong());
        if (!c.initialised) {
            // Cleared after PLC_Init has run, so the slot is still there to be called and has to
            // notice the flag itself.
            r->Initialized = 0;
        }
        uint16_t value = 0;
        // The slot is called without the ReadWrite helper, which builds its address from a tag and
        // so has no way to pass the invalid one.
        const uint64_t packed =
            c.invalidAddress ? PACKED_ADDRESS_INVALID : PackedAddress_Make(kStation, 'W', '4', PACKED_BIT_NONE, 100);
        EXPECT_EQ(r->Entries.ReadWrite(r.Get(), static_cast<uint32_t>(packed), static_cast<uint32_t>(packed >> 32),
                                       RW_READ, c.nullValues ? nullptr : &value, c.count, 0),
                  c.result)
            << c.name;
        EXPECT_TRUE(r.port.events.empty()) << c.name;
    }
}

// A port without one of its operations: 0 before any of them is called.
TEST(TianHongRefusal, IncompletePortFailsBeforeAnyOperation)
{
    // Five gaps, two areas and two directions make 20 combinations, each with a fresh record,
    // since a gap alters the port for good.
    for (const test::PortGap& gap : test::PortGaps()) {
        // Station bits need no request, yet they are refused too when the port is incomplete. The
        // casts give the brace list a single element type.
        for (const uint8_t area : {static_cast<uint8_t>('4'), static_cast<uint8_t>(AREA_STATION_BITS)}) {
            for (const int32_t direction : {RW_READ, RW_WRITE}) {
                SCOPED_TRACE(std::string(gap.what) + ", area " + std::to_string(area) + ", direction " +
                             std::to_string(direction));
                TestRecord r(TianHong());
                // A valid answer is waiting, so a result of 0 cannot be put down to a timeout.
                r.port.QueueFrame({kStation, 0x03, 0x02, 0x00, 0x01});
                // Applied after construction, so PLC_Init still saw a complete port.
                gap.make(r.Get());
                uint16_t value = 0;
                EXPECT_EQ(ReadWrite(r, Tag{'W', area, 100}, direction, &value, 1), 0);
                // PreExchange must not have been called even where it is present and a later
                // operation, such as Write, is the missing one.
                EXPECT_TRUE(r.port.events.empty());
            }
        }
    }
}

} // namespace
