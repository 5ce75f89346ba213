#include "modbus/area_rules.h"

#include "mbrtu/host_abi.h"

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

const AreaRule* Find(bool bits, uint8_t area)
{
    for (const AreaRule& rule : kRules) {
        if (rule.bits == bits && rule.area == area) {
            return &rule;
        }
    }
    return nullptr;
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
