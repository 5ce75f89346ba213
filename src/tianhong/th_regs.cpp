// TianHong register requests: the frames of functions 03/04, 06 and 16 with
// the first register at 2 x address - 128, and their echo checks.
#include "tianhong/th_readwrite.h"

#include "modbus/packing.h"
#include "modbus/requests.h"
#include "rtu/frame.h"
#include "rtu/transact.h"
#include "tianhong/th_internal.h"

#include <cstring>

namespace {

constexpr uint8_t kReadHoldingRegs = 0x03;
constexpr uint8_t kReadInputRegs = 0x04;
constexpr uint8_t kWriteReg = 0x06;
constexpr uint8_t kWriteRegs = 0x10;

constexpr int32_t kHeaderLength = 6;   // station, function, two 16-bit fields
constexpr int32_t kWriteAnswerLength = 6;
constexpr int32_t kEchoOffset = 2;     // the two 16-bit fields behind station and function
constexpr int32_t kEchoLength = 4;

void PutWord(uint8_t* bytes, uint16_t value)
{
    bytes[0] = static_cast<uint8_t>(value >> 8);
    bytes[1] = static_cast<uint8_t>(value);
}

// Station, function, first register and a second 16-bit field.
void PutHeader(uint8_t* frame, uint8_t station, uint8_t function, uint16_t wireRegister, uint16_t field)
{
    frame[0] = station;
    frame[1] = function;
    PutWord(frame + 2, wireRegister);
    PutWord(frame + 4, field);
}

bool FitsOneRequest(int32_t count)
{
    return count >= 1 && count <= kMaxRegsPerRequest;
}

// The frame is overwritten by the answer: the echo is checked against a copy.
int32_t TransactEchoed(DriverRecord* record, uint8_t* frame, int32_t requestLength)
{
    uint8_t sent[kEchoLength];
    std::memcpy(sent, frame + kEchoOffset, kEchoLength);
    if (RTU_Transact(record, frame, requestLength, frame, kWriteAnswerLength, frame[0]) == 0) {
        return 0;
    }
    return std::memcmp(frame + kEchoOffset, sent, kEchoLength) == 0 ? 1 : 0;
}

} // namespace

int32_t TH_ReadRegsAt(DriverRecord* record, const PackedAddress& address, uint16_t wireRegister,
                      uint16_t* values, int32_t count)
{
    if (!FitsOneRequest(count)) {
        return 0;
    }
    FrameBuffer frame = {};
    const uint8_t function = address.Area == AREA_INPUT_REGS ? kReadInputRegs : kReadHoldingRegs;
    PutHeader(frame, address.Station, function, wireRegister, static_cast<uint16_t>(count));
    if (RTU_Transact(record, frame, kHeaderLength, frame, 2 * count + 3, address.Station) == 0) {
        return 0;
    }
    return Regs_FromBytes(values, frame + 3, count);
}

int32_t TH_WriteRegsAt(DriverRecord* record, const PackedAddress& address, uint16_t wireRegister,
                       const uint16_t* values, int32_t count)
{
    if (!FitsOneRequest(count)) {
        return 0;
    }
    FrameBuffer frame = {};
    PutHeader(frame, address.Station, kWriteRegs, wireRegister, static_cast<uint16_t>(count));
    frame[kHeaderLength] = static_cast<uint8_t>(2 * count);
    Regs_ToBytes(values, frame + kHeaderLength + 1, count);
    return TransactEchoed(record, frame, kHeaderLength + 1 + 2 * count);
}

int32_t TH_WriteRegAt(DriverRecord* record, const PackedAddress& address, uint16_t wireRegister, uint16_t value)
{
    uint8_t frame[kShortFrameSize] = {};
    PutHeader(frame, address.Station, kWriteReg, wireRegister, value);
    return TransactEchoed(record, frame, kHeaderLength);
}

int32_t TH_ReadRegs(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count)
{
    return TH_ReadRegsAt(record, address, TH_WireRegister(address.Address), values, count);
}

int32_t TH_WriteRegs(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count)
{
    return TH_WriteRegsAt(record, address, TH_WireRegister(address.Address), values, count);
}

int32_t TH_WriteReg(DriverRecord* record, const PackedAddress& address, uint16_t value)
{
    return TH_WriteRegAt(record, address, TH_WireRegister(address.Address), value);
}
