// PLC_ReadWrite: decides whether an exchange takes place at all, then opens
// the port's exchange bracket, paces the station and hands the run to the
// function layer chunk by chunk.
#include "supervision/dispatcher.h"

#include "host/packed_address.h"
#include "host/port.h"
#include "modbus/read_requests.h"
#include "modbus/write.h"
#include "packing/packing.h"
#include "platform/platform.h"
#include "status_block/status_block.h"
#include "supervision/chunk_size.h"
#include "supervision/internal_regs.h"

namespace {

constexpr char16_t kReadChunkFailed[] = u"ReadRegs error\r\n ";

bool IsInternalArea(uint8_t area)
{
    return area >= AREA_INTERNAL_FIRST && area <= AREA_INTERNAL_LAST;
}

// A station in back-off is left alone until RsItMs has passed since it went
// offline. The difference is taken in 64 bits: once the tick has wrapped it is
// huge and the back-off ends at once. Clears Backoff when it ends.
bool StillBackingOff(StatusBlock& block, uint8_t station)
{
    if (block.Backoff[station] != 1 || block.RsItMs[station] == 0) {
        return false;
    }
    const uint64_t now = platform::GetTickCount();
    const uint64_t elapsed = now - static_cast<uint64_t>(block.OfflineTick[station]);
    if (elapsed < block.RsItMs[station]) {
        return true;
    }
    block.Backoff[station] = 0;
    return false;
}

// Switched off, suspended link, or back-off: answered with success, no exchange.
bool SkipsExchange(StatusBlock& block, uint8_t station)
{
    return block.Ctrl[station] == 1 || block.SCtrl == 1 || StillBackingOff(block, station);
}

void PauseFor(uint16_t ms)
{
    if (ms != 0) {
        platform::Sleep(ms);
    }
}

// Bits inside registers are written at a register and a bit: a run longer than
// one chunk goes on right behind the bits already written.
bool WritesBitsInsideRegisters(const PackedAddress& address)
{
    return address.DataType != DATA_TYPE_BITS && address.Area != AREA_REG_PAIRS && address.Bit < 16;
}

void Advance(PackedAddress& address, int32_t direction, int32_t n)
{
    if (direction == RW_WRITE && WritesBitsInsideRegisters(address)) {
        const uint32_t next = static_cast<uint32_t>(address.Bit) + static_cast<uint32_t>(n);
        address.Address += next / 16;
        address.Bit = static_cast<uint8_t>(next % 16);
        return;
    }
    address.Address += static_cast<uint32_t>(n);
}

// Area 255: the fault bits from the station on (the conversions stop the run
// at station 255).
int32_t TransferStationBits(DriverRecord* record, const PackedAddress& address, int32_t direction, uint16_t* values,
                            int32_t count)
{
    return direction == RW_READ ? StationBits_Read(record->StationFaultBits, address.Station, values, count)
                                : StationBits_Write(record->StationFaultBits, address.Station, values, count);
}

// One request per chunk; stops at the first failed chunk, whose predecessors
// stay done. A failed read leaves a line for the debugger.
int32_t TransferChunks(DriverRecord* record, PackedAddress address, int32_t direction, uint16_t* values, int32_t count)
{
    const uint16_t pause = record->Status->IoDelay[address.Station];
    int32_t done = 0;
    while (done < count) {
        const int32_t n = ChunkSize(record, address, count - done);
        if (n <= 0) {
            return 0; // no progress possible: refuse rather than loop
        }
        if (direction == RW_READ) {
            if (MB_Read(record, address, values + done, n) != 1) {
                platform::OutputDebugStringW(kReadChunkFailed);
                return 0;
            }
        } else if (MB_Write(record, address, values + done, n) != 1) {
            return 0;
        }
        PauseFor(pause);
        done += n;
        Advance(address, direction, n);
    }
    return 1;
}

// Steps from the open bracket on: everything that happens inside it.
int32_t Exchange(DriverRecord* record, const PackedAddress& address, int32_t direction, uint16_t* values, int32_t count)
{
    // Area 'X' carries whole 32-bit pairs only.
    if (address.Area == AREA_REG_PAIRS && count % 2 != 0) {
        return 1;
    }
    const StatusBlock& block = *record->Status;
    if (block.RefStation != address.Station) {
        PauseFor(block.IoDelay[0]);
    }
    if (direction != RW_READ && direction != RW_WRITE) {
        return 0;
    }
    if (address.Area == AREA_STATION_BITS) {
        return TransferStationBits(record, address, direction, values, count);
    }
    return TransferChunks(record, address, direction, values, count);
}

} // namespace

int32_t MBRTU_CALL PLC_ReadWrite(DriverRecord* record, uint32_t addressLow, uint32_t addressHigh, int32_t direction,
                                 uint16_t* values, int32_t count, int32_t /*reserved*/)
{
    if (record == nullptr || record->Initialized == 0 || values == nullptr) {
        return 0;
    }
    if (PackedAddress_IsInvalid(addressLow, addressHigh)) {
        return 0;
    }
    const PackedAddress address = PackedAddress_FromHalves(addressLow, addressHigh);

    if (IsInternalArea(address.Area)) {
        if (direction == RW_READ) {
            return InternalReg_Read(record, address, values, count);
        }
        if (direction == RW_WRITE) {
            return InternalReg_Write(record, address, values, count);
        }
    }

    StatusBlock* block = StatusOf(record);
    if (block == nullptr) {
        return 0;
    }
    if (SkipsExchange(*block, address.Station)) {
        return 1;
    }
    if (count <= 0) {
        return 1;
    }

    PortObject* port = record->Port;
    if (!Port_IsComplete(port)) {
        return 0; // no bracket to open, no frame to send
    }
    return InExchangeBracket(port, [&] { return Exchange(record, address, direction, values, count); });
}
