// mbhost's table of what the driver serves (host/served_areas) held against
// the driver itself: every area code, bit and word data, read and write,
// under each dispatcher. A combination mbhost passes must reach the wire or
// the driver's memory; one it refuses must send nothing.
#include "host/served_areas.h"

#include "support/test_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The family picks the row of mbhost's table and the protocol name picks the driver's dispatcher;
// a wrong pairing would hold one against the other's rules.
struct Variant {
    const char* protocol;
    mbhost::Family family;
};

constexpr Variant kVariants[] = {
    {"ModBus RTU Slave", mbhost::Family::Generic},
    {"Haiwell", mbhost::Family::Haiwell},
    {"MIKOM", mbhost::Family::Mikom},
    {"Modicon", mbhost::Family::Modicon},
    {"TianHong", mbhost::Family::TianHong},
};

struct Outcome {
    int32_t result;
    int writes;
};

// Splits the packed address as the driver takes it: station, type, area and bit in the low word,
// the register address in the high one. Area 4 with bit 3 and address 10 gives 0x0304tt01 (tt the
// type) and 10.
Outcome Call(const char* protocol, uint64_t packed, int32_t direction)
{
    test::RecordOptions options;
    options.protocol = protocol;
    options.retryCount = 1;
    // The sweep makes 5 x 256 x 2 x 2 x 2 = 10240 calls, so no time may go into waits between
    // retries.
    options.retryDelayMs = 0;
    // A new record for each call, so the write count starts from nothing and no earlier call
    // leaves state behind.
    test::TestRecord record(options);
    uint16_t values[2] = {1, 1};
    int32_t result = record->Entries.ReadWrite(record.Get(), static_cast<uint32_t>(packed),
                                               static_cast<uint32_t>(packed >> 32), direction, values, 2, 0);
    return {result, record.port.Count(test::PortEvent::Write)};
}

TEST(AreaAgreement, MbhostPassesExactlyWhatTheDriverServes)
{
    const uint8_t types[] = {DATA_TYPE_BITS, DATA_TYPE_WORD};
    const uint8_t bits[] = {PACKED_BIT_NONE, 3};
    for (const Variant& v : kVariants) {
        for (int area = 0; area < 256; ++area) {
            for (uint8_t type : types) {
                for (uint8_t bit : bits) {
                    for (int32_t direction : {RW_READ, RW_WRITE}) {
                        uint64_t packed = 1u | uint32_t{type} << 8 | static_cast<uint32_t>(area) << 16 |
                                          uint32_t{bit} << 24 | uint64_t{10} << 32;
                        std::string why = mbhost::Unserved(v.family, packed, direction == RW_WRITE);
                        Outcome got = Call(v.protocol, packed, direction);
                        std::string where = std::string(v.protocol) + " area " + std::to_string(area) + " type " +
                                            static_cast<char>(type) + " bit " + std::to_string(bit) +
                                            (direction == RW_WRITE ? " write" : " read");
                        // Result 1 without a write is a call served from the driver's memory; a
                        // write with any result shows that the driver accepted the combination.
                        if (why.empty()) {
                            EXPECT_TRUE(got.writes > 0 || got.result == 1) << where << ": the driver refused it";
                        } else {
                            EXPECT_EQ(got.writes, 0) << where << ": the driver sent it, mbhost says " << why;
                            // The result is held to 0 only for areas that mbhost has a name for;
                            // for the others the test asks just that nothing was sent.
                            if (!mbhost::AreaName(v.family, static_cast<uint8_t>(area)).empty()) {
                                EXPECT_EQ(got.result, 0) << where << ": the driver served it, mbhost says " << why;
                            }
                        }
                    }
                }
            }
        }
    }
}

} // namespace
