/*
 * Checks an answer against the request it belongs to, by comparing 16-bit fields at fixed offsets.
 * The write requests use the echo checks after a successful exchange and the exception check after
 * a failed one. Nothing here tests a length, so the caller's frame must be long enough.
 */
#include "modbus/request_frame.h"

#include "frame/function_codes.h"
#include "rtu/crc.h"

namespace {

uint16_t Word(const uint8_t* bytes)
{
    // High byte first, as on the wire: 0x12, 0x34 gives 0x1234.
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

} // namespace

bool EchoMatches(const uint8_t* answer, const PackedAddress& address, uint16_t field)
{
    return Word(answer + 2) == WireAddress(address) && Word(answer + 4) == field;
}

bool MaskEchoMatches(const uint8_t* answer, const PackedAddress& address, uint16_t andMask, uint16_t orMask)
{
    return EchoMatches(answer, address, andMask) && Word(answer + 6) == orMask;
}

bool AnswersIllegalFunction(const uint8_t* answer, uint8_t station, uint8_t function)
{
    constexpr int32_t kExceptionLength = 3; // station, function | 0x80, code
    // After a failed exchange the frame may hold something other than a whole answer, hence the
    // CRC check; function 22 (0x16) must come back as 0x96.
    return answer[0] == station && answer[1] == (function | fc::kExceptionFlag) && answer[2] == fc::kIllegalFunction &&
           RTU_CheckCRC(answer, kExceptionLength) == 1;
}
