// The internal registers: packed addresses and counts with the area codes
// 129-255 through the generic read/write slot, reads and writes. The rest of
// the input answers the user-defined command that a "UDC" write sends.
#include "entry/entry.h"
#include "host/packed_address.h"
#include "status_block/status_block.h"
#include "support/call_checks.h"
#include "support/check.h"
#include "support/fresh_platform.h"
#include "support/host_record.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using namespace fuzz;

constexpr size_t kCalls = 8;
constexpr size_t kCallBytes = 10;
constexpr size_t kHeadBytes = 1 + kCalls * kCallBytes;
constexpr uint16_t kUntouched = 0x7E7E;
constexpr size_t kGenericSlotNames[] = {0, 2, 3, 4, 5, 6, 7, 8}; // every variant but TianHong

struct Call {
    PackedAddress address{};
    int32_t direction = 0;
    int32_t count = 0;
    uint8_t valueSeed = 0;
};

Call ReadCall(FuzzInput& in)
{
    Call c;
    c.address.Station = in.Byte();
    c.address.Area = static_cast<uint8_t>(129 + in.Byte() % 127);
    c.address.DataType = in.Byte();
    c.address.Bit = in.Byte();
    const uint8_t addressMode = in.Byte();
    c.address.Address = addressMode < 0xC0 ? addressMode % 140 : in.U32();
    const uint8_t direction = in.Byte();
    c.direction = direction < 0xF8 ? direction % 2 : (direction % 2 == 0 ? 2 : -1);
    const uint16_t count = in.U16();
    constexpr int32_t kOdd[] = {-1, INT_MIN, 0, 256, 300, 1000};
    c.count = count < 0xF000 ? count % 280 : kOdd[count % 6];
    c.valueSeed = in.Byte();
    return c;
}

struct FieldSpan {
    size_t offset;
    size_t size;
};

#define FIELD(name)                                            \
    FieldSpan                                                  \
    {                                                          \
        offsetof(StatusBlock, name), sizeof(StatusBlock::name) \
    }

// The fields of the block that a write of a register may change; a read
// changes none.
struct WrittenFields {
    uint8_t area;
    FieldSpan spans[12];
};

// The user-defined command keeps to its station's ledger, with a settling
// read counted as any exchange is, in the link's counters and the station's,
// and the port timeout and hunt count the engine keeps.
const WrittenFields kWrittenFields[] = {
    {AREA_LAMP, {FIELD(Lamp)}},
    {AREA_RELAMP, {FIELD(Lamp)}},
    {AREA_CTRL, {FIELD(Ctrl), FIELD(Lamp)}},
    {AREA_RSIT, {FIELD(RsItMs)}},
    {AREA_READLEN, {FIELD(ReadLen)}},
    {AREA_IODELAY, {FIELD(IoDelay)}},
    {AREA_UDC,
     {FIELD(Udc), FIELD(Udcd), FIELD(ErrCnt), FIELD(LinkCnt), FIELD(Ledgers), FIELD(PortTimeoutMs), FIELD(HuntBaud),
      FIELD(HuntTries), FIELD(StTx), FIELD(StFail), FIELD(StLastMs), FIELD(EchoNoted)}},
    {AREA_UDCD, {FIELD(Udcd)}},
    {AREA_ERRCNT, {FIELD(ErrCnt)}},
    {AREA_RSCNT, {FIELD(RsCnt)}},
    {AREA_ECHO, {FIELD(EchoMode)}},
    {AREA_LINKCNT, {FIELD(LinkCnt)}},
    {AREA_BITWR, {FIELD(BitWr)}},
    {AREA_STTX, {FIELD(StTx)}},
    {AREA_STFAIL, {FIELD(StFail)}},
    {AREA_STLASTMS, {FIELD(StLastMs)}},
};

// The block after the call, with the fields the call may write put back as
// they were before, must equal the block before.
void CheckBlockChanges(const StatusBlock& before, const StatusBlock& after, const Call& c)
{
    StatusBlock unwritten = after;
    for (const WrittenFields& f : kWrittenFields) {
        if (c.direction != RW_WRITE || f.area != c.address.Area) {
            continue;
        }
        for (const FieldSpan& span : f.spans) {
            std::memcpy(reinterpret_cast<uint8_t*>(&unwritten) + span.offset,
                        reinterpret_cast<const uint8_t*>(&before) + span.offset, span.size);
        }
    }
    FUZZ_CHECK(std::memcmp(&unwritten, &before, sizeof(StatusBlock)) == 0);
}

int32_t Clip(int32_t count, int32_t limit)
{
    return count < limit ? (count > 0 ? count : 0) : limit;
}

// How many host elements a read may fill from the first on; the others stay
// as the host left them.
int32_t ElementsReached(const Call& c)
{
    const PackedAddress& a = c.address;
    const int32_t stationRun = Clip(c.count, 255 - a.Station);
    const auto indexed = [&](uint32_t length) {
        return a.Address < length ? Clip(stationRun, static_cast<int32_t>(length - a.Address)) : 0;
    };
    switch (a.Area) {
    case AREA_UDC:
    case AREA_ERRCNT:
    case AREA_LINKCNT:
        return indexed(8);
    case AREA_UDCD:
        return indexed(128);
    case AREA_SCTRL:
    case AREA_ECHO:
        return c.count > 0 ? 1 : 0;
    case AREA_STATION_BITS:
        return Clip(c.count, 256 - a.Station);
    case AREA_RSCNT:
    case AREA_BITWR:
    case AREA_STTX:
    case AREA_STFAIL:
    case AREA_STLASTMS:
        return stationRun;
    default:
        return a.Area < AREA_SCTRL ? stationRun : 0;
    }
}

void RunCall(HostRecord& host, const Call& c)
{
    DriverRecord* record = host.Get();
    const size_t elements = c.count > 0 ? static_cast<size_t>(c.count) : 0;
    Guarded<uint16_t> values(elements);
    for (size_t i = 0; i < elements; ++i) {
        values.Get()[i] = c.direction == RW_WRITE ? static_cast<uint16_t>(c.valueSeed * (i + 1) % 3) : kUntouched;
        if (c.direction == RW_WRITE && c.valueSeed >= 0x80) {
            values.Get()[i] = static_cast<uint16_t>(c.valueSeed * 2654435761u * (i + 7) >> 11);
        }
    }
    const StatusBlock blockBefore = *record->Status;
    const RecordSnapshot recordBefore(record);
    uint8_t bitsBefore[STATION_FAULT_BYTES];
    std::memcpy(bitsBefore, record->StationFaultBits, sizeof(bitsBefore));
    host.Port().NewCall();

    const uint64_t packed =
        PackedAddress_Make(c.address.Station, c.address.DataType, c.address.Area, c.address.Bit, c.address.Address);
    const int32_t result =
        record->Entries.ReadWrite(record, static_cast<uint32_t>(packed), static_cast<uint32_t>(packed >> 32),
                                  c.direction, values.Get(), c.count, 0);

    FUZZ_CHECK(result == 0 || result == 1);
    FUZZ_CHECK(values.GuardsIntact());
    FUZZ_CHECK(host.GuardsIntact());
    FUZZ_CHECK(recordBefore.Same(record));
    CheckBlockChanges(blockBefore, *record->Status, c);

    const bool fromMemory = c.address.Area != AREA_STATION_BITS && (c.direction == RW_READ || c.direction == RW_WRITE);
    const bool userCommand = c.address.Area == AREA_UDC && c.direction == RW_WRITE;
    CheckPortOps(host.Port().log, host.Port().Shape(),
                 userCommand ? Expect::UserCommand : (fromMemory ? Expect::NoPortOperation : Expect::Bracketed),
                 c.address.Station);
    if (!userCommand) {
        // No frame at all: the registers live in memory, the fault bits in the record.
        for (const PortOp& op : host.Port().log.ops) {
            FUZZ_CHECK(op.kind != PortOp::Read && op.kind != PortOp::Write);
        }
    }
    if (fromMemory && !userCommand) {
        FUZZ_CHECK(result == 1);
    }

    if (c.direction == RW_READ) {
        const int32_t reached = ElementsReached(c);
        for (size_t i = static_cast<size_t>(reached); i < elements; ++i) {
            FUZZ_CHECK(values.Get()[i] == kUntouched);
        }
        if (c.address.Area == AREA_STATION_BITS && result == 1 && !host.Port().log.ops.empty()) {
            for (int32_t i = 0; i < reached; ++i) {
                FUZZ_CHECK(values.Get()[i] <= 1);
            }
        }
    }
    // Only the bits of the stations written may change.
    if (!(c.address.Area == AREA_STATION_BITS && c.direction == RW_WRITE)) {
        FUZZ_CHECK(std::memcmp(bitsBefore, record->StationFaultBits, sizeof(bitsBefore)) == 0);
    } else {
        const int32_t first = c.address.Station;
        const int32_t end = first + Clip(c.count, 256 - first);
        for (int32_t s = 0; s < 256; ++s) {
            const bool same = ((bitsBefore[s / 8] ^ record->StationFaultBits[s / 8]) >> (s % 8) & 1) == 0;
            FUZZ_CHECK(same || (s >= first && s < end));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FreshPlatform platform;
    SplitInput input(data, size, kHeadBytes);
    LinkSettings link;
    link.protocol = kGenericSlotNames[input.head.Byte() % (sizeof(kGenericSlotNames) / sizeof(kGenericSlotNames[0]))];
    Call calls[kCalls];
    for (Call& c : calls) {
        c = ReadCall(input.head);
    }

    HostRecord host(input.rest, link);
    FUZZ_CHECK(PLC_Init(host.Get(), 0) == 1);
    for (const Call& c : calls) {
        RunCall(host, c);
    }
    FUZZ_CHECK(PLC_Exit(host.Get(), 0) == 1);
    return 0;
}
