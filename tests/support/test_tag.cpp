/*
 * Builds tags for the parser tests, calls the parser slot and turns packed addresses into readable
 * text. MakeTag fills a tag, ParseThroughSlot parses a copy of it, and Packed gives the value to
 * compare with. An all-ones result stands for an invalid address throughout.
 */
#include "support/test_tag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace test {

void SetTagName(char (&field)[TAG_NAME_SIZE], const char* text)
{
    if (text == nullptr) {
        std::memset(field, 0xFF, TAG_NAME_SIZE);
        return;
    }
    std::memset(field, 0, TAG_NAME_SIZE);
    // A name of exactly TAG_NAME_SIZE bytes fills the field and leaves no terminator.
    std::memcpy(field, text, std::min<size_t>(std::strlen(text), TAG_NAME_SIZE));
}

TagAddress MakeTag(const TagSpec& fields)
{
    TagAddress tag;
    // The pattern goes in first; the assignments below then overwrite just the fields the driver
    // is given.
    std::memset(&tag, kTagHostPattern, sizeof(tag));
    tag.DataType = fields.dataType;
    tag.Station = fields.station;
    tag.Bit = fields.bit;
    tag.Number = fields.number;
    SetTagName(tag.RegName, fields.name);
    SetTagName(tag.SecondName, fields.secondName);
    return tag;
}

uint64_t ParseThroughSlot(DriverRecord* record, const TagAddress& tag)
{
    if (record->Entries.ParseAddress == nullptr) {
        ADD_FAILURE() << "the record has no PLC_ParseAddress slot";
        return ~0ull;
    }
    TagAddress passed = tag;
    // A byte snapshot of the whole record, so a write to any of its fields shows in the memcmp
    // below.
    DriverRecord before;
    std::memcpy(&before, record, sizeof(before));
    const uint64_t packed = record->Entries.ParseAddress(record, &passed);
    EXPECT_EQ(std::memcmp(&passed, &tag, sizeof(tag)), 0) << "the parser changed the tag";
    EXPECT_EQ(std::memcmp(&before, record, sizeof(before)), 0) << "the parser changed the record";
    return packed;
}

uint64_t Packed(uint8_t station, uint8_t dataType, uint8_t area, uint8_t bit, uint32_t address)
{
    const uint8_t bytes[8] = {station,
                              dataType,
                              area,
                              bit,
                              static_cast<uint8_t>(address),
                              static_cast<uint8_t>(address >> 8),
                              static_cast<uint8_t>(address >> 16),
                              static_cast<uint8_t>(address >> 24)};
    uint64_t packed = 0;
    // Shifting in from the last byte leaves station lowest: station 1, 'W', '4', bit 255, address
    // 100 gives 0x00000064FF345701.
    for (int i = 7; i >= 0; --i) {
        packed = packed << 8 | bytes[i];
    }
    return packed;
}

std::string DescribePacked(uint64_t packed)
{
    if (packed == ~0ull) {
        return "invalid";
    }
    // Byte i counts from the low end, matching the order in Packed.
    const auto byte = [packed](int i) { return static_cast<unsigned>((packed >> (8 * i)) & 0xFF); };
    char text[96];
    std::snprintf(text, sizeof(text), "station %u, type 0x%02X, area 0x%02X, bit %u, address %u", byte(0), byte(1),
                  byte(2), byte(3), static_cast<unsigned>(packed >> 32));
    return text;
}

std::string NameFromText(const char* what)
{
    std::string name;
    for (const char* c = what; *c != '\0'; ++c) {
        const bool keep = std::isalnum(static_cast<unsigned char>(*c)) != 0;
        // Different texts can collapse to one name: "a b" and "a-b" both give a_b.
        name += keep ? *c : '_';
    }
    return name;
}

} // namespace test
