#include "supervision/internal_regs.h"
// Not built yet.
int32_t InternalReg_Read(DriverRecord*, const PackedAddress&, uint16_t*, int32_t) { return 0; }
int32_t InternalReg_Write(DriverRecord*, const PackedAddress&, const uint16_t*, int32_t) { return 0; }
