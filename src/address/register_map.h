// The Haiwell and MIKOM maps: a PLC register name and number become an area
// code and a wire address (the number plus the row's offset).
#ifndef MBRTU_ADDRESS_REGISTER_MAP_H
#define MBRTU_ADDRESS_REGISTER_MAP_H

#include "mbrtu/host_abi.h"

#include <cstdint>

enum class NumberForm : uint8_t {
    Decimal,
    OctalDigits // the decimal digits read as octal: 17 means 15
};

constexpr uint8_t kAnyDataType = 0;

struct MapRow {
    const char* name; // matched exactly, case-sensitively
    uint8_t dataType; // kAnyDataType, or the one data type this row serves
    uint8_t area;
    uint32_t offset;
    NumberForm form;
};

struct RegisterMap {
    const MapRow* rows;
    uint32_t count;
};

// The first row whose name and data type fit the tag; the packed address has
// bit 255, since these maps never address a bit inside a register.
uint64_t RegisterMap_Parse(const RegisterMap& map, const DriverRecord* record, const TagAddress* tag);

#endif
