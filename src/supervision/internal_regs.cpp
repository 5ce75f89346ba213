// The internal registers: the StatusBlock read and set by the host as if it
// were PLC registers, without any exchange (apart from "UDC", which sends the
// user-defined command after storing its entries).
#include "supervision/internal_regs.h"

#include "status_block/status_block.h"
#include "supervision/udc.h"

#include <cstddef>

namespace {

uint8_t Low8(uint16_t value)
{
    return static_cast<uint8_t>(value & 0xFF);
}

// Per-station registers: element i belongs to station s + i.
using StationGet = uint16_t (*)(const StatusBlock& block, int station);
using StationSet = void (*)(StatusBlock& block, int station, uint16_t value);

struct StationRegister {
    uint8_t area;
    StationGet get;
    StationSet set;
};

const StationRegister kStationRegisters[] = {
    {AREA_LAMP, [](const StatusBlock& b, int s) -> uint16_t { return b.Lamp[s]; },
     [](StatusBlock& b, int s, uint16_t v) { b.Lamp[s] = Low8(v); }},
    {AREA_RELAMP, [](const StatusBlock& b, int s) -> uint16_t { return b.Lamp[s] == 0 ? 1 : 0; },
     [](StatusBlock& b, int s, uint16_t v) { b.Lamp[s] = Low8(v) == 0 ? 1 : 0; }},
    // Switching a station on or off also clears its lamp.
    {AREA_CTRL, [](const StatusBlock& b, int s) -> uint16_t { return b.Ctrl[s]; },
     [](StatusBlock& b, int s, uint16_t v) {
         b.Ctrl[s] = Low8(v);
         b.Lamp[s] = 0;
     }},
    // The host counts seconds, the block milliseconds.
    {AREA_RSIT, [](const StatusBlock& b, int s) -> uint16_t { return static_cast<uint16_t>(b.RsItMs[s] / 1000u); },
     [](StatusBlock& b, int s, uint16_t v) { b.RsItMs[s] = static_cast<uint32_t>(v) * 1000u; }},
    // Stored as written; the chunk limit clamps it when it is used.
    {AREA_READLEN, [](const StatusBlock& b, int s) -> uint16_t { return b.ReadLen[s]; },
     [](StatusBlock& b, int s, uint16_t v) { b.ReadLen[s] = Low8(v); }},
    {AREA_IODELAY, [](const StatusBlock& b, int s) -> uint16_t { return b.IoDelay[s]; },
     [](StatusBlock& b, int s, uint16_t v) { b.IoDelay[s] = v; }},
    // A new limit leaves the station's run of silent transactions as it is:
    // a host that writes its settings every cycle must not hold off the back-off.
    {AREA_RSCNT, [](const StatusBlock& b, int s) -> uint16_t { return b.RsCnt[s]; },
     [](StatusBlock& b, int s, uint16_t v) { b.RsCnt[s] = v; }},
};

// Indexed registers: element i is entry a + i of the array.
struct IndexedArray {
    uint8_t area;
    uint16_t* (*entries)(StatusBlock& block);
    int32_t length;
};

const IndexedArray kIndexedRegisters[] = {
    {AREA_UDC, [](StatusBlock& b) { return b.Udc; }, kUdcEntries},
    {AREA_UDCD, [](StatusBlock& b) { return b.Udcd; }, kUdcdEntries},
    {AREA_ERRCNT, [](StatusBlock& b) { return b.ErrCnt; }, kErrCntEntries},
    {AREA_LINKCNT, [](StatusBlock& b) { return b.LinkCnt; }, kLinkCntEntries},
};

// Single values of the link: element 0 only, whatever the station.
struct LinkValue {
    uint8_t area;
    uint16_t (*get)(const StatusBlock& block);
    void (*set)(StatusBlock& block, uint16_t value); // null: writes change nothing
};

const LinkValue kLinkValues[] = {
    {AREA_SCTRL, [](const StatusBlock& b) { return b.SCtrl; }, nullptr},
    {AREA_ECHO, [](const StatusBlock& b) { return b.EchoMode; }, [](StatusBlock& b, uint16_t v) { b.EchoMode = v; }},
};

// The row of a table for an area code, or null.
template <typename Row, std::size_t N> const Row* FindByArea(const Row (&rows)[N], uint8_t area)
{
    for (const Row& r : rows) {
        if (r.area == area) {
            return &r;
        }
    }
    return nullptr;
}

// The run shared by every code: at most 255 - s elements, so station 254 is the
// last one reached. Negative for a negative count: nothing is transferred.
int32_t RunLength(const PackedAddress& address, int32_t count)
{
    const int32_t limit = kRegisterStations - static_cast<int32_t>(address.Station);
    return count < limit ? count : limit;
}

// The entries of an indexed register a run may reach, from its address on;
// 0 when the address lies at or beyond the array's end.
int32_t IndexedRun(const IndexedArray& reg, const PackedAddress& address, int32_t run)
{
    if (address.Address >= static_cast<uint32_t>(reg.length)) {
        return 0;
    }
    const int32_t left = reg.length - static_cast<int32_t>(address.Address);
    return run < left ? run : left;
}

} // namespace

int32_t InternalReg_Read(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count)
{
    StatusBlock* block = StatusOf(record);
    if (block == nullptr) {
        return 0;
    }
    const int32_t run = RunLength(address, count);
    if (const StationRegister* reg = FindByArea(kStationRegisters, address.Area)) {
        for (int32_t i = 0; i < run; ++i) {
            values[i] = reg->get(*block, address.Station + i);
        }
    } else if (const IndexedArray* reg = FindByArea(kIndexedRegisters, address.Area)) {
        const uint16_t* entries = reg->entries(*block);
        const int32_t n = IndexedRun(*reg, address, run);
        for (int32_t i = 0; i < n; ++i) {
            values[i] = entries[address.Address + i];
        }
    } else if (const LinkValue* reg = FindByArea(kLinkValues, address.Area); reg != nullptr && count > 0) {
        values[0] = reg->get(*block); // one value, whatever the station limit leaves
    }
    return 1;
}

int32_t InternalReg_Write(DriverRecord* record, const PackedAddress& address, const uint16_t* values, int32_t count)
{
    StatusBlock* block = StatusOf(record);
    if (block == nullptr) {
        return 0;
    }
    const int32_t run = RunLength(address, count);
    if (const StationRegister* reg = FindByArea(kStationRegisters, address.Area)) {
        for (int32_t i = 0; i < run; ++i) {
            reg->set(*block, address.Station + i, values[i]);
        }
    } else if (const IndexedArray* reg = FindByArea(kIndexedRegisters, address.Area)) {
        // An address beyond the array or a negative count is no write at all:
        // nothing stored, and no command sent.
        if (count < 0 || address.Address > static_cast<uint32_t>(reg->length)) {
            return 1;
        }
        uint16_t* entries = reg->entries(*block);
        const int32_t n = IndexedRun(*reg, address, run);
        for (int32_t i = 0; i < n; ++i) {
            entries[address.Address + i] = values[i];
        }
        if (address.Area == AREA_UDC) {
            return UDC_Send(record, address); // sent even when nothing was stored
        }
    } else if (const LinkValue* reg = FindByArea(kLinkValues, address.Area);
               reg != nullptr && reg->set != nullptr && count > 0) {
        reg->set(*block, values[0]);
    }
    // "SCtrl" writes are accepted and change nothing; codes without a row name no register.
    return 1;
}
