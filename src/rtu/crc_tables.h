// CRC-16/MODBUS byte tables: A begins 0x00, 0xC1, 0x81, 0x40 and B begins
// 0x00, 0xC0, 0xC1, 0x01. Read-only data.
#ifndef MBRTU_RTU_CRC_TABLES_H
#define MBRTU_RTU_CRC_TABLES_H

#include <cstdint>

extern const uint8_t kCrcTableA[256];
extern const uint8_t kCrcTableB[256];

#endif
