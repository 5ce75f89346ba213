// What every request of the function layer shares: the six bytes it starts
// with, the exchange, and the echo of a write's answer.
#ifndef MBRTU_MODBUS_REQUEST_FRAME_H
#define MBRTU_MODBUS_REQUEST_FRAME_H

#include "mbrtu/host_abi.h"
#include "modbus/frame_writer.h"
#include "rtu/transact.h"

#include <cstdint>

// A builder sends at least one element and no more than its frame holds;
// anything else is refused before a byte is written.
inline bool CountWithin(int32_t count, int32_t most)
{
    return count >= 1 && count <= most;
}

// Only the low 16 bits of the address go on the wire.
inline uint16_t WireAddress(const PackedAddress& address)
{
    return static_cast<uint16_t>(address.Address);
}

// Station, function, first address, then one 16-bit field (quantity or value).
inline void PutRequestHead(FrameWriter& writer, const PackedAddress& address, uint8_t function, uint16_t field)
{
    writer.PutHead(address.Station, function, WireAddress(address), field);
}

// Hands the request to the engine and expects answerLength bytes before the
// CRC in the same frame. 0 with nothing sent when either does not fit.
inline int32_t ExchangeRequest(DriverRecord* record, FrameWriter& writer, int32_t answerLength, uint8_t station)
{
    if (!writer.Fits() || !writer.HoldsAnswer(answerLength)) {
        return 0;
    }
    return RTU_Transact(record, writer.Frame(), writer.Length(), writer.Frame(), answerLength, station);
}

// Answers to 05, 06, 15 and 16: station, function, then bytes 2-5 echo the
// request's address and field.
constexpr int32_t kEchoAnswerLength = 6;
bool EchoMatches(const uint8_t* answer, const PackedAddress& address, uint16_t field);

// The answer to 22 echoes all of the request: address, AND mask, OR mask.
constexpr int32_t kMaskEchoAnswerLength = 8;
bool MaskEchoMatches(const uint8_t* answer, const PackedAddress& address, uint16_t andMask, uint16_t orMask);

// After a failed exchange: whether the frame holds the station's exception
// 01 (illegal function) to `function`, CRC and all. The engine leaves an
// exception answer in the frame.
bool AnswersIllegalFunction(const uint8_t* answer, uint8_t station, uint8_t function);

// Answers to 01-04: station, function, byte count, then the data.
constexpr int32_t kReadAnswerHead = 3;

#endif
