// Which area codes the function layer serves, and how each is written.
// Data type 'X' means bit data; every other letter is word data.
#ifndef MBRTU_MODBUS_AREA_RULES_H
#define MBRTU_MODBUS_AREA_RULES_H

#include <cstdint>

enum class WriteShape : uint8_t {
    None,          // read only
    Coils,         // 05 or 15
    Registers,     // 06 or 16; bits inside registers by read-modify-write, or 22 ("BitWr")
    RegisterPairs, // 16 with 32-bit pairs
};

struct AreaRule {
    bool bits; // a rule for data type 'X'
    uint8_t area;
    WriteShape write;
    bool single; // a count of 1 (one register for bits inside registers) goes out as 05 or 06
};

// Null when the combination is refused. Every rule found can be read.
const AreaRule* FindAreaRule(uint8_t dataType, uint8_t area);
const AreaRule* FindWordAreaRule(uint8_t area);

#endif
