// CRC-16/MODBUS byte tables: A begins 0x00, 0xC1, 0x81, 0x40 and B begins
// 0x00, 0xC0, 0xC1, 0x01. Read-only data.
#ifndef MBRTU_RTU_CRC_TABLES_H
#define MBRTU_RTU_CRC_TABLES_H

#include <cstdint>

// The CRC register of a byte (slice 0) and of a byte followed by 1, 2 or 3
// zero bytes (slices 1-3): four bytes cost four lookups.
struct CrcTables {
    uint16_t slice[4][256];
};

extern const CrcTables kCrcTables;

#endif
