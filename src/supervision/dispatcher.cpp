#include "supervision/dispatcher.h"
// Not built yet: reads and writes fail.
int32_t MBRTU_CALL PLC_ReadWrite(DriverRecord*, uint32_t, uint32_t, int32_t, uint16_t*, int32_t, int32_t) { return 0; }
int32_t ChunkSize(const DriverRecord*, const PackedAddress&, int32_t) { return 0; }
