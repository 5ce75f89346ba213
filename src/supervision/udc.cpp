// The user-defined command 0x6C: seven bytes from Udc out, a free-form payload
// back into Udcd. A single exchange of its own: no resends, purges, lamps,
// bracket or pauses. What the line held before is dropped, and it follows the
// engine's late-answer rule: any answer of 0x6C could be taken for another's,
// so when the station still owes one, a settling read goes first.
#include "supervision/udc.h"

#include "host/port.h"
#include "rtu/answer_shape.h"
#include "rtu/crc.h"
#include "rtu/function_codes.h"
#include "rtu/station_line.h"
#include "rtu/transact.h"
#include "status_block/link_state.h"
#include "status_block/status_block.h"

namespace {

constexpr int32_t kUdcDataBytes = 7;                  // Udc[0..6]; Udc[7] is not sent
constexpr int32_t kRequestLength = 2 + kUdcDataBytes; // before the CRC
constexpr int32_t kHeaderLength = 4;                  // station, function, any, L
constexpr int32_t kLongestAnswer = kHeaderLength + 255 + 2;

// A Read that reports more than it was asked for broke its contract: a failure.
bool ReadExactly(PortObject* port, uint8_t* bytes, int32_t length)
{
    return port->Read(port, nullptr, bytes, length) == length;
}

// Payload byte 2j is the low half of Udcd[j], byte 2j + 1 its high half; an odd
// payload keeps the high half of the last entry it touches.
void StorePayload(uint16_t* udcd, const uint8_t* payload, int32_t length)
{
    for (int32_t k = 0; k < length; ++k) {
        uint16_t& entry = udcd[k / 2];
        entry = (k % 2 == 0) ? static_cast<uint16_t>((entry & 0xFF00) | payload[k])
                             : static_cast<uint16_t>((entry & 0x00FF) | payload[k] << 8);
    }
}

// The answer's header, its payload and CRC into answer; 1 when it is this
// station's 0x6C answer with a good CRC.
bool ReadAnswer(PortObject* port, uint8_t station, uint8_t* answer)
{
    if (!ReadExactly(port, answer, kHeaderLength)) {
        return false;
    }
    const int32_t payloadLength = answer[3];
    if (!ReadExactly(port, answer + kHeaderLength, payloadLength + 2)) {
        return false;
    }
    return answer[0] == station && answer[1] == fc::kUserDefined &&
           RTU_CheckCRC(answer, kHeaderLength + payloadLength) == 1;
}

} // namespace

int32_t UDC_Send(DriverRecord* record, const PackedAddress& address)
{
    StatusBlock* block = StatusOf(record);
    PortObject* port = record != nullptr ? record->Port : nullptr;
    if (block == nullptr || !Port_IsComplete(port) || Link_IsDisconnected(record)) {
        return 0;
    }

    uint8_t request[kRequestLength + 2] = {};
    request[0] = address.Station;
    request[1] = fc::kUserDefined;
    for (int32_t i = 0; i < kUdcDataBytes; ++i) {
        request[2 + i] = static_cast<uint8_t>(block->Udc[i] & 0xFF);
    }
    RTU_AppendCRC(request, kRequestLength);
    const int32_t requestBytes = kRequestLength + 2;
    const AnswerShape shape = Shape_OfRequest(request, 0);
    if (RTU_SettleBefore(record, request, shape) != 1) {
        return 0;
    }
    StationLine line(record, address.Station);
    line.DiscardStale();
    if (port->Write(port, &record->Conn, request, requestBytes) < requestBytes) {
        return 0;
    }
    line.ReadBackEcho(request, requestBytes);

    uint8_t answer[kLongestAnswer] = {};
    const bool answered = ReadAnswer(port, address.Station, answer);
    RTU_NoteAnswer(record, address.Station, shape, answered);
    if (!answered) {
        return 0;
    }
    StorePayload(block->Udcd, answer + kHeaderLength, answer[3]);
    return 1;
}
