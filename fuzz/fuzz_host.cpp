// The host's side: TagAddress bytes, protocol names and default stations
// through the four address parsers and the address preparation, then the
// converters with the context the preparation produced, over buffers of
// exactly the size the contract gives them.
#include "address/generic.h"
#include "address/haiwell_mikom.h"
#include "address/modicon.h"
#include "host/packed_address.h"
#include "support/check.h"
#include "support/fuzz_input.h"
#include "support/guarded.h"
#include "support/host_record.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace fuzz;

constexpr size_t kHeadBytes = 1 + 4 + sizeof(TagAddress) + 4 + 2 + sizeof(ConvertContext);

// The tag's bytes the driver neither reads nor writes.
constexpr size_t kTagHostBytes[] = {0x00, 0x01, 0x03, 0x04, 0x07, 0x0C, 0x0D, 0x0E, 0x0F};

struct Parser {
    uint64_t(MBRTU_CALL* parse)(DriverRecord*, TagAddress*);
    bool wholeRegisters; // byte 3 of every result is 255
};

const Parser kParsers[] = {
    {Addr_ParseGeneric, false},
    {Addr_ParseHaiwell, true},
    {Addr_ParseMikom, true},
    {Addr_ParseModicon, false},
};

uint32_t ReadDefaultStation(FuzzInput& in)
{
    const uint32_t raw = in.U32();
    return (raw & 0x80000000u) != 0 ? raw : raw % 260;
}

// A protocol name from the table, or the record's 72 units straight from
// the input (no terminator guaranteed).
void SetName(DriverRecord* record, uint8_t choice, FuzzInput& rest)
{
    if (choice < 0xC0) {
        SetProtocolName(record, kProtocolNames[choice % kProtocolNameCount]);
        return;
    }
    for (uint16_t& unit : record->ProtocolName) {
        unit = rest.U16();
    }
}

// One guarded copy of the tag and one snapshot of the record serve every
// parser: each call is checked to leave both as they were.
void CheckParse(DriverRecord* record, const TagAddress& tag)
{
    Guarded<TagAddress> copy(1);
    *copy = tag;
    const RecordSnapshot recordBefore(record);
    for (const Parser& p : kParsers) {
        FUZZ_CHECK(p.parse(nullptr, nullptr) == PACKED_ADDRESS_INVALID);
        FUZZ_CHECK(p.parse(nullptr, copy.Get()) == PACKED_ADDRESS_INVALID);
        FUZZ_CHECK(p.parse(record, nullptr) == PACKED_ADDRESS_INVALID);
        const uint64_t packed = p.parse(record, copy.Get());
        FUZZ_CHECK(std::memcmp(copy.Get(), &tag, sizeof(tag)) == 0);
        FUZZ_CHECK(copy.GuardsIntact());
        FUZZ_CHECK(recordBefore.Same(record));
        const bool ownStation = tag.Station >= 1 && tag.Station <= 254;
        if (packed == PACKED_ADDRESS_INVALID) {
            continue;
        }
        // A valid result can never be mistaken for the refusal, and follows the station rule.
        const PackedAddress a =
            PackedAddress_FromHalves(static_cast<uint32_t>(packed), static_cast<uint32_t>(packed >> 32));
        FUZZ_CHECK(IsAcceptedDataType(a.DataType));
        FUZZ_CHECK(ownStation || record->DefaultStation < 256);
        FUZZ_CHECK(a.Station == (ownStation ? tag.Station : record->DefaultStation));
        FUZZ_CHECK(!p.wholeRegisters || a.Bit == PACKED_BIT_NONE);
    }
}

// Registers that hold bits offset .. offset + count - 1, counted from the first.
size_t RegistersHolding(uint32_t bitOffset, int32_t count)
{
    return count > 0 ? (static_cast<size_t>(bitOffset) + static_cast<size_t>(count) + 15) / 16 : 0;
}

// What the host puts into a converter's source, element by element; one
// buffer for the process, filled once an input.
const uint16_t* SourceValues(uint8_t seed, size_t count)
{
    static std::vector<uint16_t> values;
    values.resize(count + 1); // never empty: data() is never null
    for (size_t i = 0; i < count; ++i) {
        values[i] = static_cast<uint16_t>((seed + 1u) * 40503u * (i + 1) >> 3);
    }
    return values.data();
}

void CheckConvert(const TagAddress& tag, const ConvertContext& prepared, int32_t count, const uint16_t* sourceValues)
{
    const size_t elements = count > 0 ? static_cast<size_t>(count) : 0;
    const bool bits = prepared.Rewritten != 0 && tag.DataType == DATA_TYPE_BITS;
    const size_t registers = bits ? RegistersHolding(prepared.BitOffset, count) : elements;

    // The tag and context serve both converters: each is checked to leave them alone.
    Guarded<TagAddress> t(1);
    *t = tag;
    Guarded<ConvertContext> context(1);
    *context = prepared;
    for (int reading = 0; reading < 2; ++reading) {
        Guarded<uint16_t> source(reading ? registers : elements);
        Guarded<uint16_t> destination(reading ? elements : registers);
        std::memcpy(source.Get(), sourceValues, source.Bytes());
        std::memset(destination.Get(), 0x7E, destination.Bytes()); // 0x7E7E in every element

        const int32_t result = reading
                                   ? PLC_ConvertRead(t.Get(), source.Get(), destination.Get(), count, context.Get())
                                   : PLC_ConvertWrite(t.Get(), source.Get(), destination.Get(), count, context.Get());

        FUZZ_CHECK(result == 1);
        FUZZ_CHECK(source.GuardsIntact() && destination.GuardsIntact());
        FUZZ_CHECK(t.GuardsIntact() && context.GuardsIntact());
        FUZZ_CHECK(std::memcmp(t.Get(), &tag, sizeof(tag)) == 0);
        FUZZ_CHECK(std::memcmp(context.Get(), &prepared, sizeof(prepared)) == 0);
        FUZZ_CHECK(std::memcmp(source.Get(), sourceValues, source.Bytes()) == 0);
        if (reading && bits) {
            for (size_t i = 0; i < elements; ++i) {
                FUZZ_CHECK(destination.Get()[i] <= 1);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SplitInput input(data, size, kHeadBytes);
    FuzzInput& in = input.head;
    const uint8_t nameChoice = in.Byte();
    const uint32_t defaultStation = ReadDefaultStation(in);
    TagAddress tag;
    std::memset(&tag, 0, sizeof(tag));
    in.Take(reinterpret_cast<uint8_t*>(&tag), sizeof(tag));
    const int32_t bitCount = static_cast<int32_t>(in.U32());
    const uint16_t countChoice = in.U16();
    const int32_t count = countChoice < 0xF000 ? countChoice % 600 : (countChoice % 2 == 0 ? -1 : INT_MIN);
    ConvertContext context;
    std::memset(&context, 0, sizeof(context));
    in.Take(reinterpret_cast<uint8_t*>(&context), sizeof(context));
    context.BitOffset %= 32; // the host gives the context a defined, small bit offset

    FuzzInput unused(nullptr, 0);
    HostRecord host(unused, LinkSettings{});
    SetName(host.Get(), nameChoice, input.rest);
    host->DefaultStation = defaultStation;
    CheckParse(host.Get(), tag);

    // The preparation rewrites the tag in place; the host keeps both forms.
    Guarded<TagAddress> prepared(1);
    *prepared = tag;
    Guarded<ConvertContext> preparedContext(1);
    *preparedContext = context;
    FUZZ_CHECK(PLC_PrepareAddress(nullptr, bitCount, 0, preparedContext.Get()) == 0);
    FUZZ_CHECK(PLC_PrepareAddress(prepared.Get(), bitCount, 0, nullptr) == 0);
    FUZZ_CHECK(std::memcmp(prepared.Get(), &tag, sizeof(tag)) == 0);
    FUZZ_CHECK(std::memcmp(preparedContext.Get(), &context, sizeof(context)) == 0);
    FUZZ_CHECK(PLC_PrepareAddress(prepared.Get(), bitCount, 0x5A5A5A5A, preparedContext.Get()) == 0);
    FUZZ_CHECK(prepared.GuardsIntact() && preparedContext.GuardsIntact());
    for (size_t at : kTagHostBytes) {
        FUZZ_CHECK(reinterpret_cast<const uint8_t*>(prepared.Get())[at] == reinterpret_cast<const uint8_t*>(&tag)[at]);
    }
    FUZZ_CHECK(preparedContext->Unused == context.Unused);
    FUZZ_CHECK(preparedContext->BitOffset < 256 + 8);

    CheckParse(host.Get(), *prepared);
    // No source is longer than the count or the registers that hold its bits.
    const size_t elements = count > 0 ? static_cast<size_t>(count) : 0;
    const size_t longest = elements > RegistersHolding(preparedContext->BitOffset, count)
                               ? elements
                               : RegistersHolding(preparedContext->BitOffset, count);
    const uint16_t* sourceValues = SourceValues(static_cast<uint8_t>(bitCount), longest);
    CheckConvert(tag, *preparedContext, count, sourceValues);
    CheckConvert(*prepared, *preparedContext, count, sourceValues);
    return 0;
}
