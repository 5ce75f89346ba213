// Conversions between host values (one u16 element per bit or register) and
// frame bytes. A count of 0 or less converts nothing and returns 1. A bit run
// may start at any bit: element i is bit (start + i) mod w of unit
// (start + i) div w; a negative start bit converts nothing and returns 0.
#ifndef MBRTU_PACKING_PACKING_H
#define MBRTU_PACKING_PACKING_H

#include <cstdint>

int32_t Bits_FromBytes(const uint8_t* source, uint16_t* destination, int32_t count, int32_t startBit);
int32_t Bits_ToBytes(const uint16_t* source, uint8_t* destination, int32_t count, int32_t startBit);
int32_t Bits_FromWords(const uint16_t* source, uint16_t* destination, int32_t count, int32_t startBit);
int32_t Bits_ToWords(const uint16_t* source, uint16_t* destination, int32_t count, int32_t startBit);
// Note the order: destination first.
int32_t Regs_FromBytes(uint16_t* destination, const uint8_t* source, int32_t count);
int32_t Regs_ToBytes(const uint16_t* source, uint8_t* destination, int32_t count);
// Whole pairs only; writes the sign fill (0xFFFF) into the caller's high words.
int32_t RegPairs_ToBytes(uint16_t* source, uint8_t* destination, int32_t count);
// The station fault bitmap (32 bytes); runs are clipped at station 255.
int32_t StationBits_Read(const uint8_t* bitmap, uint8_t station, uint16_t* destination, int32_t count);
int32_t StationBits_Write(uint8_t* bitmap, uint8_t station, const uint16_t* source, int32_t count);

#endif
