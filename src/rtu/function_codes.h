// The Modbus functions the driver sends, named once, and what their answers
// carry beyond station, function and CRC.
#ifndef MBRTU_RTU_FUNCTION_CODES_H
#define MBRTU_RTU_FUNCTION_CODES_H

#include <cstdint>

namespace fc {

constexpr uint8_t kReadCoils = 0x01;
constexpr uint8_t kReadInputs = 0x02;
constexpr uint8_t kReadHoldingRegs = 0x03;
constexpr uint8_t kReadInputRegs = 0x04;
constexpr uint8_t kWriteCoil = 0x05;
constexpr uint8_t kWriteReg = 0x06;
constexpr uint8_t kWriteCoils = 0x0F;
constexpr uint8_t kWriteRegs = 0x10;
// Mask write register: the station sets the register to (value AND andMask)
// OR (orMask AND NOT andMask). Its answer is the whole request echoed:
// address, AND mask, OR mask (8 bytes before the CRC, where 05, 06, 15 and
// 16 echo 6).
constexpr uint8_t kMaskWriteReg = 0x16;
constexpr uint8_t kUserDefined = 0x6C;

// A station's refusal: the function with this bit set, then a code.
constexpr uint8_t kExceptionFlag = 0x80;
// The code of a station that does not know the function.
constexpr uint8_t kIllegalFunction = 0x01;

// The reads (01-04) answer with their data length in byte 2.
constexpr bool AnswerCountsItsBytes(uint8_t function)
{
    return function == kReadCoils || function == kReadInputs || function == kReadHoldingRegs ||
           function == kReadInputRegs;
}

} // namespace fc

#endif
