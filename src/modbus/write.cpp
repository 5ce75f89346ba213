// MB_Write: the area rule, the bit number and the count pick the request.
#include "modbus/write.h"

#include "modbus/area_rules.h"
#include "modbus/reg_bits.h"
#include "modbus/write_requests.h"

namespace {

int32_t WriteCoilRun(const AreaRule& rule, DriverRecord* record, const PackedAddress& address, const uint16_t* values,
                     int32_t count)
{
    // A count of 0 or less falls through to MB_WriteCoils, which refuses it; values[0] is read
    // only when there is exactly one element.
    if (rule.single && count == 1) {
        return MB_WriteCoil(record, address, values[0]);
    }
    return MB_WriteCoils(record, address, values, count);
}

int32_t WriteRegisterRun(const AreaRule& rule, DriverRecord* record, const PackedAddress& address,
                         const uint16_t* values, int32_t count)
{
    // Tested first because a bit number changes what count means: each element is then one bit,
    // not one register. A single bit must not reach MB_WriteReg, which would overwrite the whole
    // register.
    if (address.Bit != PACKED_BIT_NONE) {
        return MB_WriteRegBits(record, address, values, count);
    }
    if (rule.single && count == 1) {
        return MB_WriteReg(record, address, values[0]);
    }
    return MB_WriteRegs(record, address, values, count);
}

// Afterwards the host's buffer holds each pair in wire order, high word first,
// whether or not the write went through.
int32_t WritePairRun(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count)
{
    // Must run before the swap, since it expects each pair low word first and fills the high word
    // of a negative low word. The pair {0xFFFE, 0} becomes {0xFFFE, 0xFFFF} here and {0xFFFF,
    // 0xFFFE} after the loop.
    const int32_t result = MB_WriteRegPairs(record, address, values, count);
    // Whole pairs only: with a count of 3 the request is refused, yet the first two elements are
    // swapped and the third stays.
    for (int32_t k = 0; k + 1 < count; k += 2) {
        const uint16_t low = values[k];
        values[k] = values[k + 1];
        values[k + 1] = low;
    }
    return result;
}

} // namespace

int32_t MB_Write(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count)
{
    // The rule depends on the data type as well as the area, so one area can lead to different
    // request shapes.
    const AreaRule* rule = FindAreaRule(address.DataType, address.Area);
    if (rule == nullptr) {
        return 0;
    }
    switch (rule->write) {
    case WriteShape::Coils:
        return WriteCoilRun(*rule, record, address, values, count);
    case WriteShape::Registers:
        return WriteRegisterRun(*rule, record, address, values, count);
    case WriteShape::RegisterPairs:
        return WritePairRun(record, address, values, count);
    // An area without a write shape ends in 0, with nothing sent and the values unchanged.
    case WriteShape::None:
        break;
    }
    return 0;
}
