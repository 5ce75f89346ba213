// CRC-16/MODBUS tables for four bytes a step, built when compiled from the
// published byte tables that stay inside crc_tables.cpp. Read-only data.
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
