// Host tags for address tests: a TagAddress with its host-owned bytes filled
// with a pattern, so that a test can see the driver leave them alone, and a
// readable form of packed addresses for failure messages.
#ifndef MBRTU_TESTS_SUPPORT_TEST_TAG_H
#define MBRTU_TESTS_SUPPORT_TEST_TAG_H

#include "mbrtu/host_abi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace test {

constexpr uint8_t kTagHostPattern = 0xA5;

struct TagSpec {
    const char* name = "W"; // nullptr: absent (all 0xFF); up to 8 bytes, NUL padded
    uint32_t number = 0;
    uint8_t dataType = 'W';
    uint8_t station = 0;
    uint8_t bit = 255;
    const char* secondName = nullptr; // nullptr: absent
};

TagAddress MakeTag(const TagSpec& fields);

// Copies up to 8 bytes of `text` into the field, NUL padded; nullptr marks it absent.
void SetTagName(char (&field)[TAG_NAME_SIZE], const char* text);

// Calls the record's PLC_ParseAddress slot on a copy of `tag` and reports a
// test failure when the call changed the tag or the record.
uint64_t ParseThroughSlot(DriverRecord* record, const TagAddress& tag);

// Built here, byte by byte, independently of the driver's helpers.
uint64_t Packed(uint8_t station, uint8_t dataType, uint8_t area, uint8_t bit, uint32_t address);

// "station 1, type 'X', area 0x30, bit 255, address 1546" or "invalid".
std::string DescribePacked(uint64_t packed);

// A GoogleTest parameter name from a case's `what` text: letters and digits kept, the rest '_'.
std::string NameFromText(const char* what);

template <typename Case> std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    return NameFromText(info.param.what);
}

} // namespace test

#endif
