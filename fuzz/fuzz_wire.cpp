// The wire: a scripted port and line behind the read/write slot of every
// variant, for every area code, data type, bit, count and direction. The
// input's head describes the link and four calls; its rest is what the
// station and the port do with every frame the driver sends.
#include "call_params.h"
#include "entry/entry.h"
#include "support/call_checks.h"
#include "support/check.h"
#include "support/fresh_platform.h"
#include "support/host_record.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace fuzz;

constexpr size_t kLinkBytes = 5;
constexpr size_t kCalls = 4;
constexpr size_t kHeadBytes = kLinkBytes + kCalls * kCallBytes;

constexpr uint32_t kBauds[] = {9600, 19200, 1200, 115200, 0, 833, 834, 0x7FFFFFFF};
constexpr int32_t kRetryCounts[] = {3, 1, 2, 0, -1, 5};

// The kinds and handles a host may give its port: its own link, the
// Ethernet variant's connection closed (-1 or 0 for "no socket"), a kind the
// driver does not know.
struct PortKind {
    uint32_t kind;
    int32_t handle;
};
constexpr PortKind kPortKinds[] = {
    {PORT_KIND_HOST_LINK, -1}, {PORT_KIND_TCP_CLIENT, -1}, {PORT_KIND_TCP_CLIENT, 0}, {0, -1}};

// Mostly the host's own link with every operation; from 0x80 on, bits 0-3
// leave PreExchange, SetExchange, Read, Write null and bits 4-5 pick the kind.
PortShape ReadPortShape(uint8_t b)
{
    PortShape shape;
    if (b < 0x80) {
        return shape;
    }
    shape.preExchange = (b & 0x01) == 0;
    shape.setExchange = (b & 0x02) == 0;
    shape.read = (b & 0x04) == 0;
    shape.write = (b & 0x08) == 0;
    const PortKind& kind = kPortKinds[(b >> 4) % 4];
    shape.kind = kind.kind;
    shape.handle = kind.handle;
    return shape;
}

LinkSettings ReadLink(FuzzInput& in)
{
    LinkSettings s;
    s.protocol = in.Byte() % kProtocolNameCount;
    s.baud = kBauds[in.Byte() % (sizeof(kBauds) / sizeof(kBauds[0]))];
    s.retryCount = kRetryCounts[in.Byte() % (sizeof(kRetryCounts) / sizeof(kRetryCounts[0]))];
    s.retryDelayMs = in.Byte();
    s.port = ReadPortShape(in.Byte());
    return s;
}

// The areas each slot serves, by direction and by bit or word data; any other
// area (below 255) is refused without a frame.
struct ServedAreas {
    bool tianHong;
    int32_t direction;
    bool bits;
    const char* areas;
};

constexpr ServedAreas kServed[] = {
    {false, RW_READ, true, "015F"},    {false, RW_READ, false, "346GX"}, {false, RW_WRITE, true, "05F"},
    {false, RW_WRITE, false, "346GX"}, {true, RW_READ, true, "015F"},    {true, RW_READ, false, "0134"},
    {true, RW_WRITE, true, "05F"},     {true, RW_WRITE, false, "04"},
};

// True when the slot must refuse the call's area without sending anything.
// Left open (false) where the data type or the bit has no defined meaning.
bool Refused(const CallParams& c, bool tianHong)
{
    const PackedAddress& a = c.address;
    const bool bits = a.DataType == DATA_TYPE_BITS;
    if (a.Area == AREA_STATION_BITS || (c.direction != RW_READ && c.direction != RW_WRITE)) {
        return false;
    }
    if (!tianHong && (!IsAcceptedDataType(a.DataType) || (!bits && a.Bit > 15 && a.Bit != PACKED_BIT_NONE))) {
        return false;
    }
    if (!tianHong && IsInternalArea(a.Area)) {
        return false;
    }
    for (const ServedAreas& row : kServed) {
        if (row.tianHong == tianHong && row.direction == c.direction && row.bits == bits) {
            return a.Area == 0 || std::strchr(row.areas, a.Area) == nullptr;
        }
    }
    return false;
}

// Which port operations a call may make, by what the slot does with it.
Expect Expected(const CallParams& c, bool tianHong)
{
    if (c.invalidAddress || c.nullValues) {
        return Expect::NoPortOperation;
    }
    if (!tianHong && IsInternalArea(c.address.Area) && (c.direction == RW_READ || c.direction == RW_WRITE)) {
        return c.address.Area == AREA_UDC && c.direction == RW_WRITE ? Expect::UserCommand : Expect::NoPortOperation;
    }
    return Expect::Bracketed;
}

// What the host's values hold before the call, kept to compare after it; one
// buffer for the process, so that no call allocates.
std::vector<uint16_t>& ValuesBefore()
{
    static std::vector<uint16_t> values;
    return values;
}

void RunCall(HostRecord& host, const CallParams& c, bool tianHong)
{
    DriverRecord* record = host.Get();
    const size_t elements = c.count > 0 ? static_cast<size_t>(c.count) : 0;
    Guarded<uint16_t> values(elements);
    std::vector<uint16_t>& before = ValuesBefore();
    before.resize(elements);
    for (size_t i = 0; i < elements; ++i) {
        before[i] = c.direction == RW_READ ? 0 : WriteValue(c.valueSeed, i);
    }
    if (elements > 0) {
        std::memcpy(values.Get(), before.data(), values.Bytes());
    }
    const RecordSnapshot recordBefore(record);
    const PortSnapshot portBefore(record->Port);
    host.Port().NewCall();

    const int32_t result = record->Entries.ReadWrite(record, c.Low(), c.High(), c.direction,
                                                     c.nullValues ? nullptr : values.Get(), c.count, 0x5A5A5A5A);

    FUZZ_CHECK(result == 0 || result == 1);
    FUZZ_CHECK(values.GuardsIntact());
    FUZZ_CHECK(host.GuardsIntact());
    FUZZ_CHECK(recordBefore.Same(record));
    FUZZ_CHECK(portBefore.Same(record->Port));
    const Expect expect = Expected(c, tianHong);
    if (expect == Expect::NoPortOperation && (c.invalidAddress || c.nullValues)) {
        FUZZ_CHECK(result == 0);
    }
    CheckPortOps(host.Port().log, host.Port().Shape(), expect, c.address.Station);
    if (Refused(c, tianHong) && !c.invalidAddress && !c.nullValues) {
        for (const PortOp& op : host.Port().log.ops) {
            FUZZ_CHECK(op.kind != PortOp::Read && op.kind != PortOp::Write);
        }
        const bool pairsWithOddCount = !tianHong && c.address.Area == AREA_REG_PAIRS && c.count % 2 != 0;
        FUZZ_CHECK(host.Port().log.Empty() || pairsWithOddCount || result == 0);
    }

    // A write only reads the host's values, but for the 32-bit pairs of area
    // 'X', whose high words the generic slot fills with the sign.
    const bool pairs = !tianHong && c.address.Area == AREA_REG_PAIRS;
    if (c.direction != RW_READ && !pairs && elements > 0) {
        FUZZ_CHECK(std::memcmp(values.Get(), before.data(), values.Bytes()) == 0);
    }

    // Bits read from the wire or from the fault bits are 0 or 1.
    const bool fromMemory = !tianHong && IsInternalArea(c.address.Area);
    if (result == 1 && c.direction == RW_READ && c.address.DataType == DATA_TYPE_BITS && !fromMemory) {
        for (size_t i = 0; i < elements; ++i) {
            FUZZ_CHECK(values.Get()[i] <= 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FreshPlatform platform;
    SplitInput input(data, size, kHeadBytes);
    const LinkSettings link = ReadLink(input.head);
    CallParams calls[kCalls];
    for (CallParams& c : calls) {
        c = ReadCall(input.head);
    }

    HostRecord host(input.rest, link);
    FUZZ_CHECK(PLC_Init(host.Get(), 0) == 1);
    for (const CallParams& c : calls) {
        RunCall(host, c, IsTianHongName(link.protocol));
    }
    FUZZ_CHECK(PLC_Exit(host.Get(), 0) == 1);
    FUZZ_CHECK(host->Status == nullptr);
    return 0;
}
