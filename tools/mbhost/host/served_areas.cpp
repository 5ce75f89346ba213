#include "host/served_areas.h"

#include <mbrtu/host_abi.h>

#include <cstdio>

namespace mbhost {
namespace {

// One wire area: what it holds, and whether bit data and word data can be
// read and written there.
struct WireArea {
    uint8_t code;
    const char* name;
    bool readBits;
    bool writeBits;
    bool readWords;
    bool writeWords;
};

// The function layer under the generic dispatcher (every variant but
// TianHong). Word data with a bit (4:1.3) goes as word data: read, or read
// and written back.
constexpr WireArea kGenericAreas[] = {
    {AREA_COILS, "coils", true, true, false, false},
    {AREA_INPUTS, "discrete inputs", true, false, false, false},
    {AREA_INPUT_REGS, "input registers", false, false, true, true},
    {AREA_HOLDING_REGS, "holding registers", false, false, true, true},
    {AREA_COILS_5, "coils", true, true, false, false},
    {AREA_HOLDING_REGS_6, "holding registers", false, false, true, true},
    {AREA_COILS_F15, "coils", true, true, false, false},
    {AREA_HOLDING_REGS_G16, "holding registers", false, false, true, true},
    {AREA_REG_PAIRS, "32-bit register pairs", false, false, true, true},
};

// TianHong's own read/write: words on the bit areas go as 16 bits each, and
// only its holding registers take word writes.
constexpr WireArea kTianHongAreas[] = {
    {AREA_COILS, "coils", true, true, true, true},
    {AREA_INPUTS, "discrete inputs", true, false, true, false},
    {AREA_INPUT_REGS, "input registers", false, false, true, false},
    {AREA_HOLDING_REGS, "holding registers", false, false, true, true},
    {AREA_COILS_5, "coils", true, true, false, false},
    {AREA_COILS_F15, "coils", true, true, false, false},
};

// The last of the driver's own registers that have a name; they are served
// from memory in both directions, under every variant but TianHong.
constexpr uint8_t kNamedInternalLast = AREA_LINKCNT;

struct Areas {
    const WireArea* rows;
    std::size_t count;
    bool internal; // the driver's own registers are reachable
};

Areas AreasOf(Family family)
{
    if (family == Family::TianHong) {
        return {kTianHongAreas, sizeof kTianHongAreas / sizeof kTianHongAreas[0], false};
    }
    return {kGenericAreas, sizeof kGenericAreas / sizeof kGenericAreas[0], true};
}

const WireArea* FindWire(Family family, uint8_t area)
{
    Areas areas = AreasOf(family);
    for (std::size_t i = 0; i < areas.count; ++i) {
        if (areas.rows[i].code == area) {
            return &areas.rows[i];
        }
    }
    return nullptr;
}

std::string CodeText(uint8_t area)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", area);
    return text;
}

} // namespace

std::string AreaName(Family family, uint8_t area)
{
    if (const WireArea* wire = FindWire(family, area)) {
        return wire->name;
    }
    if (area == AREA_STATION_BITS) {
        return "station fault bits";
    }
    if (AreasOf(family).internal && area >= AREA_INTERNAL_FIRST && area <= kNamedInternalLast) {
        return "the driver's own registers";
    }
    return {};
}

std::string Unserved(Family family, uint64_t packed, bool write)
{
    uint8_t area = static_cast<uint8_t>(packed >> 16);
    bool bits = static_cast<uint8_t>(packed >> 8) == DATA_TYPE_BITS;
    if (AreaName(family, area).empty()) {
        return "names no area the protocol defines (area code " + CodeText(area) + ")";
    }
    const WireArea* wire = FindWire(family, area);
    if (wire == nullptr) {
        return {}; // the driver's own registers and the fault bits take either
    }
    bool served = write ? (bits ? wire->writeBits : wire->writeWords) : (bits ? wire->readBits : wire->readWords);
    if (served) {
        return {};
    }
    bool other = write ? (bits ? wire->writeWords : wire->writeBits) : (bits ? wire->readWords : wire->readBits);
    std::string name = wire->name;
    if (other) {
        return std::string("names ") + name + ", which the driver " + (write ? "writes" : "reads") + " as " +
               (bits ? "words, not bits (give /W or no type)" : "bits, not words (give /X or no type)");
    }
    return "names " + name + ", which " + (write ? "cannot be written" : "cannot be read");
}

} // namespace mbhost
