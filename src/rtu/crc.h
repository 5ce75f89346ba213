// CRC-16/MODBUS, table driven. The value's high 8 bits are the CRC byte sent
// first.
#ifndef MBRTU_RTU_CRC_H
#define MBRTU_RTU_CRC_H

#include <cstdint>

// 0xFFFF for a length of 0 or less.
uint16_t RTU_CRC16(const uint8_t* data, int32_t length);
// Writes the CRC of bytes 0..length-1 into bytes length and length+1 and
// returns it; nothing written for a negative length.
uint16_t RTU_AppendCRC(uint8_t* frame, int32_t length);
// 1 when bytes length and length+1 hold the CRC of bytes 0..length-1.
int32_t RTU_CheckCRC(const uint8_t* frame, int32_t length);

#endif
