// CRC-16/MODBUS byte tables: A begins 0x00, 0xC1, 0x81, 0x40 and B begins
// 0x00, 0xC0, 0xC1, 0x01. Read-only data.
#ifndef MBRTU_RTU_CRC_TABLES_H
#define MBRTU_RTU_CRC_TABLES_H

#include <cstdint>

struct CrcTables {
    uint8_t a[256];
    uint8_t b[256];
};

extern const CrcTables kCrcTables;

#endif
