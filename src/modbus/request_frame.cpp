#include "modbus/request_frame.h"

namespace {

uint16_t Word(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

} // namespace

bool EchoMatches(const uint8_t* answer, const PackedAddress& address, uint16_t field)
{
    return Word(answer + 2) == WireAddress(address) && Word(answer + 4) == field;
}
