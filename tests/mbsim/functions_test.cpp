// Answers of a station to each function, and its exception answers.
#include <gtest/gtest.h>

#include "bus.h"
#include "crc.h"
#include "wire.h"

namespace mbsim_test {
namespace {

using mbsim::Area;
using mbsim::Bus;

// The answer on the wire to one request, or "" when nothing is sent.
std::string AnswerTo(Bus& bus, const Bytes& frame)
{
    // The frame goes in exactly as given, checksum included, so callers either spell the CRC out
    // or append it with Framed.
    const mbsim::Outcome out = bus.Handle(frame);
    std::string text;
    // All frames sent are joined with " | ", so an unexpected second answer makes the comparison
    // fail instead of going unseen. Delays and other timing of an answer do not show in this text.
    for (const mbsim::Answer& a : out.send)
        text += (text.empty() ? "" : " | ") + ToHex(a.bytes);
    return text;
}

TEST(MbsimCrc, MatchesKnownVectors)
{
    // Six bytes without their CRC. The value 0x0A84 travels low byte first, as the 84 0A that ends
    // the complete frame in AnswerEachFunction.
    const Bytes request = Hex("01 03 00 00 00 01");
    EXPECT_EQ(mbsim::Crc16(request.data(), request.size()), 0x0A84);
    // The digits 1 to 9 as ASCII are the customary check input for CRC routines; 0x4B37 is the
    // check value of the Modbus variant.
    const std::string digits = "123456789";
    EXPECT_EQ(mbsim::Crc16(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0x4B37);
    // With no bytes the result is the start value 0xFFFF, and the null pointer must not be read.
    EXPECT_EQ(mbsim::Crc16(nullptr, 0), 0xFFFF);
}

// GoogleTest builds a new fixture for each test, so writes, counters and flips of one test do not
// reach the next.
class StationAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        mbsim::Station& s = bus.Add(1);
        s.Set(Area::Holding, 0, {0x1234, 0x0005});
        // A value in the last register tells a read that ends exactly at 65535, which is legal,
        // from one that runs past it.
        s.Set(Area::Holding, 65535, {0xBEEF});
        s.Set(Area::Input, 100, {0x00AA, 0x00BB, 0x00CC});
        // Ten coils, so that packing needs a second, partly filled byte. The first coil is the
        // lowest bit: 1,0,1,1,0,0,1,1 gives 1+4+8+64+128 = 0xCD, and the remaining 1,0 gives 0x01.
        s.Set(Area::Coil, 0x100, {1, 0, 1, 1, 0, 0, 1, 1, 1, 0});
        s.Set(Area::Discrete, 65535, {1});
    }
    // Looks the station up on each call and dereferences the result unchecked, which holds because
    // SetUp has added station 1. Find gives a null pointer for an absent station.
    mbsim::Station& station() { return *bus.Find(1); }
    Bus bus;
};

// One row of a table test. The loops add the CRC to both strings, and the first field is printed
// on failure to tell which row broke.
struct Case {
    const char* what;
    const char* request; // without CRC
    const char* answer;  // without CRC; "" for none
};

// All requests run in order on one bus. The reads rely on the values of SetUp, and the writes go
// to addresses no read in the table touches, so the stored values can be checked after the loop.
TEST_F(StationAnswers, AnswerEachFunction)
{
    // The first request and its answer with their CRCs as published.
    EXPECT_EQ(AnswerTo(bus, Hex("01 03 00 00 00 01 84 0A")), "01 03 02 12 34 B5 33");

    // Read answers carry a byte count before the data: three registers give 06, ten coils give 02.
    // Write answers repeat the address and the value or quantity, never the written block.
    const Case cases[] = {
        {"03 two registers", "01 03 00 00 00 02", "01 03 04 12 34 00 05"},
        {"03 the last register", "01 03 FF FF 00 01", "01 03 02 BE EF"},
        {"04 input registers", "01 04 00 64 00 03", "01 04 06 00 AA 00 BB 00 CC"},
        {"01 ten coils", "01 01 01 00 00 0A", "01 01 02 CD 01"},
        {"02 the last input", "01 02 FF FF 00 01", "01 02 01 01"},
        {"05 echoes", "01 05 00 10 FF 00", "01 05 00 10 FF 00"},
        {"06 echoes", "01 06 00 07 AB CD", "01 06 00 07 AB CD"},
        {"0F echoes address and quantity", "01 0F 00 20 00 0A 02 CD 01", "01 0F 00 20 00 0A"},
        {"10 echoes address and quantity", "01 10 00 30 00 02 04 00 0A 01 02", "01 10 00 30 00 02"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnswerTo(bus, Framed(c.request)), ToHex(WithCrc(Hex(c.answer)))) << c.what;

    // FF 00 on the wire is stored as 1, not as the 16-bit value.
    EXPECT_EQ(station().coils[0x10], 1);
    EXPECT_EQ(station().holding[7], 0xABCD);
    // The bytes CD 01 of the 0F request, unpacked lowest bit first from coil 0x20 on.
    const uint8_t coils[] = {1, 0, 1, 1, 0, 0, 1, 1, 1, 0};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(station().coils[0x20 + i], coils[i]) << i;
    // Ten coils from 0x20 end at 0x29, so this is the first one beyond the write.
    EXPECT_EQ(station().coils[0x2A], 0);
    EXPECT_EQ(station().holding[0x30], 0x000A);
    EXPECT_EQ(station().holding[0x31], 0x0102);
    // 00 00 is the other value function 05 accepts; it clears the coil that the table switched on.
    EXPECT_EQ(AnswerTo(bus, Framed("01 05 00 10 00 00")), ToHex(Framed("01 05 00 10 00 00")));
    EXPECT_EQ(station().coils[0x10], 0);
}

// An exception answer is the function with its top bit set, then a code: 07 comes back as 87. Code
// 01 stands for an unknown function, 02 for an address and 03 for a value.
TEST_F(StationAnswers, RefuseWithTheRightException)
{
    // The address rows miss by the smallest step: 0xFFF8 is 65528, and nine bits from there need
    // address 65536. The row with quantity 0x7E, which is 126, breaks both the limit of 125 and
    // the address range, and must answer 03.
    const Case cases[] = {
        {"unknown function", "01 07", "01 87 01"},
        {"function 0x6C without a payload", "01 6C 01 02 03 04 05 06 07", "01 EC 01"},
        {"read of zero registers", "01 03 00 00 00 00", "01 83 03"},
        {"read past 65535", "01 03 FF FF 00 02", "01 83 02"},
        {"bits past 65535", "01 02 FF F8 00 09", "01 82 02"},
        {"input registers past 65535", "01 04 FF F0 00 11", "01 84 02"},
        {"quantity checked before the address", "01 03 FF FF 00 7E", "01 83 03"},
        {"coil value neither 0000 nor FF00", "01 05 00 01 12 34", "01 85 03"},
        {"coil value 00FF", "01 05 00 01 00 FF", "01 85 03"},
        {"0F byte count short of the quantity", "01 0F 00 00 00 09 01 FF", "01 8F 03"},
        {"0F coils past 65535", "01 0F FF FF 00 02 01 03", "01 8F 02"},
        {"10 byte count not twice the quantity", "01 10 00 00 00 02 03 00 01 02", "01 90 03"},
        {"10 quantity zero", "01 10 00 00 00 00 00", "01 90 03"},
        {"10 registers past 65535", "01 10 FF FF 00 02 04 00 01 00 02", "01 90 02"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnswerTo(bus, Framed(c.request)), ToHex(WithCrc(Hex(c.answer)))) << c.what;
    // The refused 10 requests with a wrong byte count or zero quantity start at register 0, and
    // the short 0F request starts at coil 0, so a partial write would show here.
    EXPECT_EQ(station().holding[0], 0x1234) << "a refused write changes nothing";
    EXPECT_EQ(station().coils[0], 0);
    // One for each row of the table; a new row changes this number.
    EXPECT_EQ(station().counters.exceptions, 14u);
}

// 22 keeps the register's bits under the AND mask and puts the OR mask's
// into the others; its answer is the request itself.
TEST_F(StationAnswers, MaskWriteAppliesBothMasks)
{
    // 0x12F0 AND 0xFFC7 is 0x12C0. The cleared bits 0x0038 take 0x0028 from the OR mask, which
    // gives 0x12E8.
    station().holding[0x10] = 0x12F0;
    EXPECT_EQ(AnswerTo(bus, Framed("01 16 00 10 FF C7 00 28")), ToHex(Framed("01 16 00 10 FF C7 00 28")));
    EXPECT_EQ(station().holding[0x10], 0x12E8);
    // The Modbus application protocol's own example: 0x12 AND 0xF2 OR (0x25 AND NOT 0xF2).
    station().holding[4] = 0x0012;
    EXPECT_EQ(AnswerTo(bus, Framed("01 16 00 04 00 F2 00 25")), ToHex(Framed("01 16 00 04 00 F2 00 25")));
    // 0x12 AND 0xF2 is 0x12, and 0x25 AND 0x0D is 0x05, together 0x17. Using the OR mask without
    // the inverted AND mask would give 0x37, a mistake the first example cannot show.
    EXPECT_EQ(station().holding[4], 0x0017);
    const Case refused[] = {
        {"22 with a short request", "01 16 00 10 FF C7 00", "01 96 03"},
        {"22 on a register that does not exist", "01 16 00 20 00 00 FF FF", "01 96 02"},
    };
    // From here on only holding registers 0 to 0x1F exist, which makes 0x20 the first missing one
    // while 0x10 and 4 stay in reach.
    station().Map(Area::Holding, 0, 0x1F);
    for (const Case& c : refused)
        EXPECT_EQ(AnswerTo(bus, Framed(c.request)), ToHex(WithCrc(Hex(c.answer)))) << c.what;
    // An AND mask of 0000 with an OR mask of FFFF would have stored 0xFFFF.
    EXPECT_EQ(station().holding[0x20], 0);

    // A device without 22: exception 01, nothing changed, the other functions still served.
    station().refused[0x16] = true;
    EXPECT_EQ(AnswerTo(bus, Framed("01 16 00 10 00 00 FF FF")), ToHex(Framed("01 96 01")));
    EXPECT_EQ(station().holding[0x10], 0x12E8);
    EXPECT_EQ(AnswerTo(bus, Framed("01 03 00 10 00 01")), ToHex(Framed("01 03 02 12 E8")));
    // Address 00 is the broadcast. No exception is sent for it, so the register has to be checked
    // to see that the refusal holds here too.
    EXPECT_EQ(AnswerTo(bus, Framed("00 16 00 10 00 00 FF FF")), "") << "nor carried out when broadcast";
    EXPECT_EQ(station().holding[0x10], 0x12E8);
}

// The station's own program changes a bit between two requests of a master.
TEST_F(StationAnswers, AFlipComesRightAfterItsRequest)
{
    station().holding[0x10] = 0x0000;
    // After the second request, register 0x10, bit 8: 0x0000 becomes 0x0100.
    station().flips.push_back({2, 0x10, 8});
    EXPECT_EQ(AnswerTo(bus, Framed("01 03 00 10 00 01")), ToHex(Framed("01 03 02 00 00")));
    EXPECT_EQ(AnswerTo(bus, Framed("01 03 00 10 00 01")), ToHex(Framed("01 03 02 00 00"))) << "its answer comes first";
    EXPECT_EQ(station().holding[0x10], 0x0100);
    EXPECT_EQ(AnswerTo(bus, Framed("01 03 00 10 00 01")), ToHex(Framed("01 03 02 01 00")));
    // The flip belongs to the second request alone. If it were repeated on later ones, the bit
    // would have toggled back to 0.
    EXPECT_EQ(AnswerTo(bus, Framed("01 03 00 10 00 01")), ToHex(Framed("01 03 02 01 00"))) << "once";
}

TEST_F(StationAnswers, UserDefinedFunctionAnswersItsPayload)
{
    station().udc_payload = Bytes{0xAA, 0xBB, 0xCC};
    EXPECT_EQ(AnswerTo(bus, Framed("01 6C 01 02 03 04 05 06 07")), ToHex(Framed("01 6C 00 03 AA BB CC")));
    // An empty payload is not the same as none: the function is then served and answers a length
    // of zero, while a station without a payload answers exception 01.
    station().udc_payload = Bytes{};
    EXPECT_EQ(AnswerTo(bus, Framed("01 6C 00 00 00 00 00 00 00")), ToHex(Framed("01 6C 00 00")));
    // --udc ID:echo: each answer carries its own request's bytes, so a stale one shows.
    station().udc_echo = true;
    // Echo takes precedence over the empty payload still set above. The seven bytes after the
    // function code come back behind their length.
    EXPECT_EQ(AnswerTo(bus, Framed("01 6C 01 02 03 04 05 06 07")), ToHex(Framed("01 6C 00 07 01 02 03 04 05 06 07")));
    EXPECT_EQ(AnswerTo(bus, Framed("01 6C 11 12 13 14 15 16 17")), ToHex(Framed("01 6C 00 07 11 12 13 14 15 16 17")));
}

TEST_F(StationAnswers, OtherStationsAndBroadcastStaySilent)
{
    bus.Add(2);
    EXPECT_EQ(AnswerTo(bus, Framed("09 03 00 00 00 01")), "");
    // A request to an address with no station here is counted on the bus, not as an error.
    EXPECT_EQ(bus.Counters().other_stations, 1u);

    EXPECT_EQ(AnswerTo(bus, Framed("00 06 00 05 00 2A")), "");
    // Three coils from 8 on with data 05, binary 101: coils 8 and 10 go on, 9 stays off.
    EXPECT_EQ(AnswerTo(bus, Framed("00 0F 00 08 00 03 01 05")), "");
    for (uint8_t id : {1, 2}) {
        EXPECT_EQ(bus.Find(id)->holding[5], 0x002A) << int(id);
        // Weights 1, 2 and 4 put the three coils back together into the 5 that was sent.
        EXPECT_EQ(bus.Find(id)->coils[8] + bus.Find(id)->coils[9] * 2 + bus.Find(id)->coils[10] * 4, 5) << int(id);
        EXPECT_EQ(bus.Find(id)->counters.broadcasts, 2u);
    }
    EXPECT_EQ(AnswerTo(bus, Framed("00 03 00 00 00 01")), "") << "a broadcast read is ignored";
    EXPECT_EQ(AnswerTo(bus, Framed("00 06 FF FF")), "") << "a malformed broadcast is dropped";
}

// Addresses that do not exist: every function that reaches one answers
// exception 02 and changes nothing; the value checks still come first.
TEST(Unmapped, AddressesOutsideTheMapAnswerIllegalAddress)
{
    Bus bus;
    mbsim::Station& s = bus.Add(1);
    // The two Map calls add up to 0-99 and 200, then Unmap cuts 50-59 out. For coils there is no
    // Map, so Unmap takes away coil 8 and leaves the rest of that area.
    s.Map(Area::Holding, 0, 99);
    s.Map(Area::Holding, 200, 200);
    s.Unmap(Area::Holding, 50, 59);
    s.Unmap(Area::Coil, 8, 8);
    s.holding[48] = 0x1111;
    struct Case {
        const char* request;
        const char* answer;
    };
    // The order of the rows matters: registers 40-49 and 60-61 are read before later rows write to
    // 48 and 60. The marker 0x1111 at 48 is the ninth register of the first answer.
    const Case cases[] = {
        {"01 03 00 28 00 0A", "01 03 14 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 11 11 00 00"}, // 40-49
        {"01 03 00 2D 00 0A", "01 83 02"},             // 45-54 reaches the hole
        {"01 03 00 3C 00 02", "01 03 04 00 00 00 00"}, // 60-61, after the hole
        {"01 03 00 63 00 01", "01 03 02 00 00"},       // 99, the map's last
        {"01 03 00 5F 00 06", "01 83 02"},             // 95-100 runs past the map
        {"01 03 00 C8 00 01", "01 03 02 00 00"},
        {"01 03 00 C9 00 01", "01 83 02"},
        {"01 03 00 32 00 00", "01 83 03"}, // quantity 0 before the address
        {"01 06 00 32 00 07", "01 86 02"},
        {"01 06 00 3C 00 07", "01 06 00 3C 00 07"},
        {"01 10 00 2F 00 02 04 22 22 33 33", "01 10 00 2F 00 02"}, // 47-48
        {"01 10 00 30 00 03 06 22 22 33 33 44 44", "01 90 02"},    // 48-50, no write
        {"01 05 00 08 FF 00", "01 85 02"},
        {"01 05 00 08 12 34", "01 85 03"},
        {"01 0F 00 00 00 10 02 FF FF", "01 8F 02"},
        {"01 01 00 00 00 08", "01 01 01 00"},
        {"01 04 00 32 00 01", "01 04 02 00 00"}, // another area: all there
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnswerTo(bus, Framed(c.request)), ToHex(Framed(c.answer))) << c.request;
    // The accepted write put 0x2222 in 47 and 0x3333 here. The refused one began at 48 and would
    // have left 0x2222, even if it had stopped at the hole.
    EXPECT_EQ(s.holding[48], 0x3333) << "the write to 47-48 was made, the one to 48-50 not";
    EXPECT_EQ(s.holding[50], 0);
    EXPECT_EQ(s.holding[60], 7);
    EXPECT_EQ(s.coils[8], 0);
    EXPECT_EQ(AnswerTo(bus, Framed("00 06 00 32 00 07")), "");
    EXPECT_EQ(s.holding[50], 0) << "nor a broadcast";
    // A broadcast that the map keeps from being carried out is not counted.
    EXPECT_EQ(s.counters.broadcasts, 0u);
}

// Live values, station by station: one steps on each request to it, one on
// its timer, one not at all.
TEST(Animation, EachStationOnItsOwnTerms)
{
    Bus bus;
    bus.Add(1).animate_poll = true;
    bus.Add(2).AnimateEvery(500 * 1000);
    bus.Add(3);
    // The step comes before the answer is built, so the very first request already reads 1.
    EXPECT_EQ(AnswerTo(bus, Framed("01 04 00 00 00 01")), ToHex(Framed("01 04 02 00 01")));
    EXPECT_EQ(AnswerTo(bus, Framed("01 04 00 09 00 01")), ToHex(Framed("01 04 02 00 02")));
    EXPECT_EQ(AnswerTo(bus, Framed("02 04 00 00 00 01")), ToHex(Framed("02 04 02 00 00"))) << "no step per request";
    bus.SetElapsed(499 * 1000);
    // AnimateDue takes the steps that are due and returns when the next one is, in microseconds of
    // elapsed time.
    EXPECT_EQ(bus.AnimateDue(), 500 * 1000);
    bus.SetElapsed(500 * 1000);
    EXPECT_EQ(bus.AnimateDue(), 1000 * 1000);
    bus.SetElapsed(1200 * 1000);
    // A late call at 1200 ms takes the step of 1000 ms and stays on the 500 ms grid: the next is
    // at 1500, not at 1700.
    EXPECT_EQ(bus.AnimateDue(), 1500 * 1000);
    EXPECT_EQ(AnswerTo(bus, Framed("02 03 00 00 00 01")), ToHex(Framed("02 03 02 00 02")));
    EXPECT_EQ(AnswerTo(bus, Framed("02 02 00 00 00 08")), ToHex(Framed("02 02 01 02"))) << "the step count";
    EXPECT_EQ(bus.Find(1)->ticks, 2u);
    EXPECT_EQ(bus.Find(3)->ticks, 0u);
    EXPECT_EQ(Bus().AnimateDue(), -1) << "nothing to step";
}

// Each limit: the largest accepted quantity and the one past it, strict and
// lenient.
TEST(StationLimits, StrictByDefaultLenientOnRequest)
{
    struct Limit {
        uint8_t function;
        int strict_max, lenient_max;
    };
    // The lenient maxima are what a one-byte count can still express: 2040 bits are 255 bytes, 127
    // registers are 254.
    const Limit limits[] = {{0x01, 2000, 2040}, {0x02, 2000, 2040}, {0x03, 125, 127},
                            {0x04, 125, 127},   {0x0F, 1968, 2040}, {0x10, 123, 127}};
    auto request = [](uint8_t function, int quantity) {
        Bytes r = {1, function, 0, 0, static_cast<uint8_t>(quantity >> 8), static_cast<uint8_t>(quantity)};
        // The size of the data block, or -1 for the reads, which carry neither count nor data.
        // Bits round up: 1969 coils need 247 bytes.
        const int data = function == 0x0F ? (quantity + 7) / 8 : function == 0x10 ? 2 * quantity : -1;
        if (data >= 0) {
            // One past the lenient maximum the count no longer fits: 2041 coils or 128 registers
            // make 256 bytes, and the cast leaves 0. Such a request must still get exception 03.
            r.push_back(static_cast<uint8_t>(data));
            r.resize(r.size() + data, 0);
        }
        return WithCrc(r);
    };
    for (bool lenient : {false, true}) {
        Bus bus(lenient ? mbsim::kLenientLimits : mbsim::kStrictLimits);
        bus.Add(1);
        for (const Limit& l : limits) {
            const int max = lenient ? l.lenient_max : l.strict_max;
            for (int quantity : {max, max + 1}) {
                const mbsim::Outcome out = bus.Handle(request(l.function, quantity));
                // ASSERT ends the test here, since the next line would index an empty list.
                ASSERT_EQ(out.send.size(), 1u);
                const Bytes& a = out.send[0].bytes;
                const bool refused = quantity > max;
                EXPECT_EQ(a[1], refused ? (l.function | 0x80) : l.function)
                    << "function " << int(l.function) << " quantity " << quantity << (lenient ? " lenient" : " strict");
                if (refused) {
                    EXPECT_EQ(a[2], 3);
                } else if (l.function <= 2) {
                    // Station, function, byte count and two CRC bytes make the 5; 2000 coils add
                    // 250.
                    EXPECT_EQ(a.size(), 5u + (quantity + 7) / 8);
                } else if (l.function <= 4) {
                    EXPECT_EQ(a.size(), 5u + 2 * quantity);
                }
            }
        }
    }
}

} // namespace
} // namespace mbsim_test
