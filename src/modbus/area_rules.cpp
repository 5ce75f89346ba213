#include "modbus/area_rules.h"

#include "mbrtu/host_abi.h"

#include <cstddef>

namespace {

constexpr AreaRule kRules[] = {
    {true, AREA_COILS, WriteShape::Coils, true},
    {true, AREA_INPUTS, WriteShape::None, false},
    {true, AREA_COILS_5, WriteShape::Coils, true},
    {true, AREA_COILS_F15, WriteShape::Coils, false},
    {false, AREA_INPUT_REGS, WriteShape::Registers, true}, // read with 04, written with 06 / 16
    {false, AREA_HOLDING_REGS, WriteShape::Registers, true},
    {false, AREA_HOLDING_REGS_6, WriteShape::Registers, true},
    {false, AREA_HOLDING_REGS_G16, WriteShape::Registers, false},
    {false, AREA_REG_PAIRS, WriteShape::RegisterPairs, false}, // read as plain registers
};

// Rule index + 1 for every (bit data, area code); 0 for a refused pair.
struct RuleIndex {
    uint8_t of[2][256];
};

constexpr RuleIndex MakeIndex()
{
    RuleIndex index{};
    for (size_t i = 0; i < sizeof(kRules) / sizeof(kRules[0]); ++i) {
        index.of[kRules[i].bits ? 1 : 0][kRules[i].area] = static_cast<uint8_t>(i + 1);
    }
    return index;
}

constexpr RuleIndex kIndex = MakeIndex();

const AreaRule* Find(bool bits, uint8_t area)
{
    const uint8_t at = kIndex.of[bits ? 1 : 0][area];
    return at != 0 ? &kRules[at - 1] : nullptr;
}

} // namespace

const AreaRule* FindAreaRule(uint8_t dataType, uint8_t area)
{
    return Find(dataType == DATA_TYPE_BITS, area);
}

const AreaRule* FindWordAreaRule(uint8_t area)
{
    return Find(false, area);
}
