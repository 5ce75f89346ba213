// TianHong register requests: the frames and echo checks of the function
// layer's 03/04, 06 and 16, sent at the mapped first register.
#include "tianhong/regs.h"

#include "modbus/read_requests.h"
#include "modbus/write_requests.h"

namespace {

PackedAddress OnWire(const PackedAddress& address, uint16_t wireRegister)
{
    PackedAddress wire = address;
    wire.Address = wireRegister;
    return wire;
}

} // namespace

int32_t TH_ReadRegsAt(DriverRecord* record, const PackedAddress& address, uint16_t wireRegister, uint16_t* values,
                      int32_t count)
{
    return MB_ReadRegs(record, OnWire(address, wireRegister), values, count);
}

int32_t TH_WriteRegsAt(DriverRecord* record, const PackedAddress& address, uint16_t wireRegister,
                       const uint16_t* values, int32_t count)
{
    return MB_WriteRegs(record, OnWire(address, wireRegister), values, count);
}

int32_t TH_WriteRegAt(DriverRecord* record, const PackedAddress& address, uint16_t wireRegister, uint16_t value)
{
    return MB_WriteReg(record, OnWire(address, wireRegister), value);
}
