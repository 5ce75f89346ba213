// Bits inside registers: by read-back and write, or by function 22 with one
// request per register touched.
#include "modbus/reg_bits.h"

#include "modbus/area_rules.h"
#include "modbus/read_requests.h"
#include "modbus/write_requests.h"
#include "packing/packing.h"
#include "status_block/status_block.h"

namespace {

constexpr int32_t kWorkRegisters = 20;
constexpr int32_t kRegisterBits = 16;

int32_t RegistersCovered(int32_t bit, int32_t count)
{
    return (bit + count + kRegisterBits - 1) / kRegisterBits;
}

// Reads the covered registers, changes the run's bits, writes them back.
int32_t ReadBackAndWrite(DriverRecord* record, const AreaRule& rule, const PackedAddress& address,
                         const uint16_t* values, int32_t count)
{
    const int32_t words = RegistersCovered(address.Bit, count);
    uint16_t work[kWorkRegisters] = {};
    if (!MB_ReadRegs(record, address, work, words)) {
        return 0; // nothing is written over registers that could not be read
    }
    Bits_ToWords(values, work, count, address.Bit);
    if (rule.single && words == 1) {
        return MB_WriteReg(record, address, work[0]);
    }
    return MB_WriteRegs(record, address, work, words);
}

// Function 22's masks for one register: the run's bits cleared in the AND
// mask, and set in the OR mask where the host's element is not 0.
struct Masks {
    uint16_t keep = 0xFFFF;
    uint16_t put = 0;
};

// One 22 per register, in order. A station that answers exception 01 under
// BITWR_MASK_OR_BACK falls back for good, and the run from that register on
// is read back and written.
int32_t MaskWrite(DriverRecord* record, const AreaRule& rule, const PackedAddress& address, const uint16_t* values,
                  int32_t count, uint16_t& method)
{
    const int32_t bit = address.Bit;
    Masks masks[kWorkRegisters];
    for (int32_t k = 0; k < count; ++k) {
        const int32_t at = bit + k;
        const auto mask = static_cast<uint16_t>(1u << (at % kRegisterBits));
        Masks& m = masks[at / kRegisterBits];
        m.keep = static_cast<uint16_t>(m.keep & ~mask);
        if (values[k] != 0) {
            m.put = static_cast<uint16_t>(m.put | mask);
        }
    }
    const int32_t words = RegistersCovered(bit, count);
    for (int32_t r = 0; r < words; ++r) {
        PackedAddress reg = address;
        reg.Address = address.Address + static_cast<uint32_t>(r);
        bool unknown = false;
        if (MB_MaskWriteReg(record, reg, masks[r].keep, masks[r].put, unknown)) {
            continue;
        }
        if (!unknown || method != BITWR_MASK_OR_BACK) {
            return 0;
        }
        method = BITWR_FELL_BACK;
        const int32_t done = r == 0 ? 0 : r * kRegisterBits - bit;
        reg.Bit = static_cast<uint8_t>(r == 0 ? bit : 0);
        return ReadBackAndWrite(record, rule, reg, values + done, count - done);
    }
    return 1;
}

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
    StatusBlock* status = StatusOf(record);
    if (status != nullptr) {
        uint16_t& method = status->BitWr[address.Station];
        if (method == BITWR_MASK || method == BITWR_MASK_OR_BACK) {
            return MaskWrite(record, *rule, address, values, count, method);
        }
    }
    return ReadBackAndWrite(record, *rule, address, values, count);
}
