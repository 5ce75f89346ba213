// Writes of one chunk: 05 and 06 share the single-element frame, 15 and 16
// (plain or 32-bit pairs) the multiple-element frame, 22 a frame of its own.
// Every answer must echo the request's address and value or quantity, 22's
// both masks as well.
#include "modbus/write_requests.h"

#include "frame/frame.h"
#include "frame/function_codes.h"
#include "modbus/request_frame.h"
#include "modbus/request_limits.h"
#include "packing/packing.h"

namespace {

int32_t WriteSingle(DriverRecord* record, const PackedAddress& address, uint8_t function, uint16_t value)
{
    uint8_t frame[kShortFrameSize];
    FrameWriter writer(frame);
    PutRequestHead(writer, address, function, value);
    if (!ExchangeRequest(record, writer, kEchoAnswerLength, address.Station)) {
        return 0;
    }
    return EchoMatches(frame, address, value) ? 1 : 0;
}

// pack(data) fills the dataBytes bytes behind the byte count; it runs before
// the exchange, so what it changes in the host's values stays either way.
template <typename Pack>
int32_t WriteMultiple(DriverRecord* record, const PackedAddress& address, uint8_t function, int32_t count,
                      int32_t dataBytes, Pack pack)
{
    FrameBuffer frame;
    FrameWriter writer(frame);
    const uint16_t quantity = static_cast<uint16_t>(count);
    PutRequestHead(writer, address, function, quantity);
    writer.PutU8(static_cast<uint8_t>(dataBytes));
    uint8_t* data = writer.Take(dataBytes);
    if (data == nullptr) {
        return 0;
    }
    pack(data);
    if (!ExchangeRequest(record, writer, kEchoAnswerLength, address.Station)) {
        return 0;
    }
    return EchoMatches(frame, address, quantity) ? 1 : 0;
}

// Station, 22, address, AND mask, OR mask; the answer is as long.
constexpr int32_t kMaskFrameSize = kMaskEchoAnswerLength + kCrcSize;

} // namespace

int32_t MB_WriteCoil(DriverRecord* record, const PackedAddress& address, uint16_t value)
{
    return WriteSingle(record, address, fc::kWriteCoil, value != 0 ? 0xFF00 : 0x0000);
}

int32_t MB_WriteReg(DriverRecord* record, const PackedAddress& address, uint16_t value)
{
    return WriteSingle(record, address, fc::kWriteReg, value);
}

int32_t MB_WriteCoils(DriverRecord* record, const PackedAddress& address, const uint16_t* values, int32_t count)
{
    if (!CountWithin(count, kMaxBitsPerRequest)) {
        return 0;
    }
    return WriteMultiple(record, address, fc::kWriteCoils, count, (count + 7) / 8,
                         [&](uint8_t* data) { Bits_ToBytes(values, data, count, 0); });
}

int32_t MB_WriteRegs(DriverRecord* record, const PackedAddress& address, const uint16_t* values, int32_t count)
{
    if (!CountWithin(count, kMaxRegsPerRequest)) {
        return 0;
    }
    return WriteMultiple(record, address, fc::kWriteRegs, count, 2 * count,
                         [&](uint8_t* data) { Regs_ToBytes(values, data, count); });
}

// The quantity is the number of registers, two per pair; only whole pairs go out.
int32_t MB_WriteRegPairs(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count)
{
    if (!CountWithin(count, kMaxPairRegsPerRequest) || count % 2 != 0) {
        return 0;
    }
    return WriteMultiple(record, address, fc::kWriteRegs, count, 2 * count,
                         [&](uint8_t* data) { RegPairs_ToBytes(values, data, count); });
}

int32_t MB_MaskWriteReg(DriverRecord* record, const PackedAddress& address, uint16_t andMask, uint16_t orMask,
                        bool& unknown)
{
    unknown = false;
    uint8_t frame[kMaskFrameSize];
    FrameWriter writer(frame);
    PutRequestHead(writer, address, fc::kMaskWriteReg, andMask);
    writer.PutU16(orMask);
    if (!ExchangeRequest(record, writer, kMaskEchoAnswerLength, address.Station)) {
        unknown = AnswersIllegalFunction(frame, address.Station, fc::kMaskWriteReg);
        return 0;
    }
    return MaskEchoMatches(frame, address, andMask, orMask) ? 1 : 0;
}
