#include "modbus/request_frame.h"

#include "rtu/transact.h"

namespace {

uint16_t WireAddress(const PackedAddress& address)
{
    return static_cast<uint16_t>(address.Address);
}

uint16_t Word(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

} // namespace

void PutRequestHead(FrameWriter& writer, const PackedAddress& address, uint8_t function, uint16_t field)
{
    writer.PutU8(address.Station);
    writer.PutU8(function);
    writer.PutU16(WireAddress(address));
    writer.PutU16(field);
}

int32_t ExchangeRequest(DriverRecord* record, FrameWriter& writer, int32_t answerLength, uint8_t station)
{
    if (!writer.Fits() || !writer.HoldsAnswer(answerLength)) {
        return 0;
    }
    return RTU_Transact(record, writer.Frame(), writer.Length(), writer.Frame(), answerLength, station);
}

bool EchoMatches(const uint8_t* answer, const PackedAddress& address, uint16_t field)
{
    return Word(answer + 2) == WireAddress(address) && Word(answer + 4) == field;
}
