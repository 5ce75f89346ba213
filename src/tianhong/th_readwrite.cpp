#include "tianhong/th_readwrite.h"
// Not built yet: reads and writes fail.
int32_t MBRTU_CALL TH_ReadWrite(DriverRecord*, uint32_t, uint32_t, int32_t, uint16_t*, int32_t, int32_t) { return 0; }
int32_t TH_Read(DriverRecord*, const PackedAddress&, uint16_t*, int32_t) { return 0; }
int32_t TH_Write(DriverRecord*, const PackedAddress&, uint16_t*, int32_t) { return 0; }
int32_t TH_ReadWords(DriverRecord*, const PackedAddress&, uint16_t*, int32_t) { return 0; }
int32_t TH_WriteWords(DriverRecord*, const PackedAddress&, uint16_t*, int32_t) { return 0; }
int32_t TH_ReadRegs(DriverRecord*, const PackedAddress&, uint16_t*, int32_t) { return 0; }
int32_t TH_WriteRegs(DriverRecord*, const PackedAddress&, uint16_t*, int32_t) { return 0; }
int32_t TH_WriteReg(DriverRecord*, const PackedAddress&, uint16_t) { return 0; }
