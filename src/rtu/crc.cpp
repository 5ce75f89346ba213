#include "rtu/crc.h"
// Not built yet.
uint16_t RTU_CRC16(const uint8_t*, int32_t) { return 0xFFFF; }
uint16_t RTU_AppendCRC(uint8_t*, int32_t) { return 0xFFFF; }
int32_t RTU_CheckCRC(const uint8_t*, int32_t) { return 0; }
