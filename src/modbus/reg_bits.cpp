// Bits inside registers: read the covered registers, change only the run's
// bits, write the registers back.
#include "modbus/reg_bits.h"

#include "modbus/area_rules.h"
#include "modbus/read_requests.h"
#include "modbus/write_requests.h"
#include "packing/packing.h"

namespace {

constexpr int32_t kWorkRegisters = 20;
constexpr int32_t kRegisterBits = 16;

} // namespace

int32_t MB_WriteRegBits(DriverRecord* record, const PackedAddress& address, const uint16_t* values, int32_t count)
{
    const AreaRule* rule = FindWordAreaRule(address.Area);
    if (rule == nullptr || rule->write != WriteShape::Registers) {
        return 0;
    }
    const int32_t bit = address.Bit;
    if (bit >= kRegisterBits || count < 1 || count > kWorkRegisters * kRegisterBits - bit) {
        return 0;
    }
    const int32_t words = (bit + count + kRegisterBits - 1) / kRegisterBits;

    uint16_t work[kWorkRegisters] = {};
    if (!MB_ReadRegs(record, address, work, words)) {
        return 0; // nothing is written over registers that could not be read
    }
    Bits_ToWords(values, work, count, bit);
    if (rule->single && words == 1) {
        return MB_WriteReg(record, address, work[0]);
    }
    return MB_WriteRegs(record, address, work, words);
}
