#include "address/haiwell_mikom.h"

#include "address/register_map.h"

namespace {

constexpr NumberForm kDec = NumberForm::Decimal;
constexpr NumberForm kOct = NumberForm::OctalDigits;

// The data type is not consulted by the Haiwell map.
constexpr MapRow kHaiwellRows[] = {
    {"X", kAnyDataType, AREA_INPUTS, 0x0000, kDec},         {"Y", kAnyDataType, AREA_COILS, 0x0600, kDec},
    {"M", kAnyDataType, AREA_COILS, 0x0C00, kDec},          {"T", kAnyDataType, AREA_COILS, 0x3C00, kDec},
    {"C", kAnyDataType, AREA_COILS, 0x4000, kDec},          {"V", kAnyDataType, AREA_HOLDING_REGS, 0x0200, kDec},
    {"AI", kAnyDataType, AREA_INPUT_REGS, 0x0000, kDec},    {"AQ", kAnyDataType, AREA_HOLDING_REGS, 0x0100, kDec},
    {"SM", kAnyDataType, AREA_COILS, 0x4200, kDec},         {"SV", kAnyDataType, AREA_INPUT_REGS, 0x4400, kDec},
    {"TCV", kAnyDataType, AREA_HOLDING_REGS, 0x3C00, kDec}, {"CCV", kAnyDataType, AREA_HOLDING_REGS, 0x4000, kDec},
};

// MIKOM timers and counters choose their area by the data type; a data type
// without a row refuses the tag.
constexpr MapRow kMikomRows[] = {
    {"X", kAnyDataType, AREA_INPUTS, 0x0000, kOct},
    {"Y", kAnyDataType, AREA_COILS_5, 0x0200, kOct},
    {"M", kAnyDataType, AREA_COILS, 0x1000, kDec},
    {"S", kAnyDataType, AREA_COILS, 0x0A00, kDec},
    {"T", DATA_TYPE_BITS, AREA_COILS, 0x0600, kDec},
    {"T", DATA_TYPE_WORD, AREA_HOLDING_REGS, 0x8300, kDec},
    {"C", DATA_TYPE_BITS, AREA_COILS, 0x0800, kDec},
    {"C", DATA_TYPE_WORD, AREA_HOLDING_REGS, 0x8500, kDec},
    {"C", DATA_TYPE_DWORD, AREA_HOLDING_REGS, 0x8700, kDec},
    {"D", kAnyDataType, AREA_HOLDING_REGS, 0x0000, kDec},
    {"Z", kAnyDataType, AREA_HOLDING_REGS, 0x8200, kDec},
    {"SM", kAnyDataType, AREA_COILS, 0x0400, kDec},
    {"SD", kAnyDataType, AREA_HOLDING_REGS, 0x8000, kDec},
    // "U0" to "U7": 40000 + 200 per digit.
    {"U0", kAnyDataType, AREA_HOLDING_REGS, 40000, kDec},
    {"U1", kAnyDataType, AREA_HOLDING_REGS, 40200, kDec},
    {"U2", kAnyDataType, AREA_HOLDING_REGS, 40400, kDec},
    {"U3", kAnyDataType, AREA_HOLDING_REGS, 40600, kDec},
    {"U4", kAnyDataType, AREA_HOLDING_REGS, 40800, kDec},
    {"U5", kAnyDataType, AREA_HOLDING_REGS, 41000, kDec},
    {"U6", kAnyDataType, AREA_HOLDING_REGS, 41200, kDec},
    {"U7", kAnyDataType, AREA_HOLDING_REGS, 41400, kDec},
};

template <uint32_t N> constexpr RegisterMap MapOf(const MapRow (&rows)[N])
{
    return RegisterMap{rows, N};
}

} // namespace

uint64_t MBRTU_CALL Addr_ParseHaiwell(DriverRecord* record, TagAddress* tag)
{
    return RegisterMap_Parse(MapOf(kHaiwellRows), record, tag);
}

uint64_t MBRTU_CALL Addr_ParseMikom(DriverRecord* record, TagAddress* tag)
{
    return RegisterMap_Parse(MapOf(kMikomRows), record, tag);
}
