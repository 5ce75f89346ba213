// The user-defined command 0x6C: seven bytes from Udc out, a free-form payload
// back into Udcd. A single exchange of its own: no resends, purges, lamps,
// bracket or pauses. It keeps to the station's ledger as every exchange
// does: any answer of 0x6C could be taken for another's, so when the station
// still owes one, a settling read goes first.
#include "supervision/udc.h"

#include "frame/frame.h"
#include "frame/function_codes.h"
#include "rtu/crc.h"
#include "rtu/transact.h"
#include "status_block/status_block.h"

namespace {

constexpr int32_t kUdcDataBytes = 7;                  // Udc[0..6]; Udc[7] is not sent
constexpr int32_t kRequestLength = 2 + kUdcDataBytes; // before the CRC
constexpr int32_t kHeaderLength = 4;                  // station, function, any, L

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

} // namespace

int32_t UDC_Send(DriverRecord* record, const PackedAddress& address)
{
    StatusBlock* block = StatusOf(record);
    if (block == nullptr) {
        return 0;
    }
    uint8_t request[kRequestLength + kCrcSize] = {};
    request[0] = address.Station;
    request[1] = fc::kUserDefined;
    for (int32_t i = 0; i < kUdcDataBytes; ++i) {
        request[2 + i] = static_cast<uint8_t>(block->Udc[i] & 0xFF);
    }
    RTU_AppendCRC(request, kRequestLength);
    FrameBuffer answer = {};
    if (RTU_SendCommand(record, request, sizeof request, answer) != 1) {
        return 0;
    }
    StorePayload(block->Udcd, answer + kHeaderLength, answer[3]);
    return 1;
}
