// Reads of one chunk: 01 and 02 share one frame shape, 03 and 04 another.
#include "modbus/read_requests.h"

#include "frame/function_codes.h"
#include "modbus/area_rules.h"
#include "modbus/request_frame.h"
#include "modbus/request_limits.h"
#include "packing/packing.h"

namespace {

// On success the answer's data starts at byte kReadAnswerHead of frame; the
// engine has checked that the answer's byte count is the dataBytes asked for.
int32_t ReadRequest(FrameBuffer& frame, DriverRecord* record, const PackedAddress& address, uint8_t function,
                    int32_t count, int32_t dataBytes)
{
    // The request is built and the answer received in this one frame, so once the exchange has run
    // the request bytes can no longer be relied on.
    FrameWriter writer(frame);
    PutRequestHead(writer, address, function, static_cast<uint16_t>(count));
    // The expected length leaves out the CRC: 10 coils need 2 data bytes, so 3 + 2 = 5 bytes are
    // asked for.
    return ExchangeRequest(record, writer, kReadAnswerHead + dataBytes, address.Station);
}

} // namespace

int32_t MB_Read(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count)
{
    const AreaRule* rule = FindAreaRule(address.DataType, address.Area);
    if (rule == nullptr) {
        return 0;
    }
    // The counts are bits on one branch and registers on the other, each with its own limit, which
    // the chosen function checks itself.
    return rule->bits ? MB_ReadBits(record, address, values, count) : MB_ReadRegs(record, address, values, count);
}

int32_t MB_ReadBits(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count)
{
    if (!CountWithin(count, kMaxBitsPerRequest)) {
        return 0;
    }
    // Any area other than AREA_INPUTS is read as coils; the area is not checked here, so a direct
    // caller must pass a bit area.
    const uint8_t function = address.Area == AREA_INPUTS ? fc::kReadInputs : fc::kReadCoils;
    FrameBuffer frame;
    // Rounded up to whole bytes: 10 bits take (10 + 7) / 8 = 2, and the limit of 2040 takes 255,
    // the most a one-byte count can tell.
    if (!ReadRequest(frame, record, address, function, count, (count + 7) / 8)) {
        return 0;
    }
    // The host's values are written only here, after a good exchange; a failed read leaves them as
    // they were.
    return Bits_FromBytes(frame + kReadAnswerHead, values, count, 0);
}

int32_t MB_ReadRegs(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count)
{
    if (!CountWithin(count, kMaxRegsPerRequest)) {
        return 0;
    }
    const uint8_t function = address.Area == AREA_INPUT_REGS ? fc::kReadInputRegs : fc::kReadHoldingRegs;
    FrameBuffer frame;
    if (!ReadRequest(frame, record, address, function, count, 2 * count)) {
        return 0;
    }
    // The destination comes first, unlike in Bits_FromBytes.
    return Regs_FromBytes(values, frame + kReadAnswerHead, count);
}
