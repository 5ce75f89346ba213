#include "rtu/transact.h"
// Not built yet: every exchange fails.
int32_t RTU_FirstByteTries(int32_t, int32_t) { return 0; }
int32_t RTU_WaitStationByte(DriverRecord*, uint8_t*, uint8_t) { return 0; }
int32_t StationBit_Set(uint8_t*, uint8_t, uint16_t) { return 0; }
int32_t RTU_Transact(DriverRecord*, uint8_t*, int32_t, uint8_t*, int32_t, uint8_t) { return 0; }
