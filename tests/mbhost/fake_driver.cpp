/*
 * PLC_Init fills the host's DriverRecord with a table of the local functions here, and each call
 * the host then makes through that table appends a FakeCall to one global state. Parse packs an
 * address into 64 bits and ReadWrite receives it again as two 32-bit halves. Prepare hands its
 * rewrite to the two converters through the ConvertContext. A test reads the log and sets up the
 * register image through FakeDriver_State; PLC_Init does not clear either, so they carry over from
 * one init to the next.
 */
#include "fake_driver.h"

#include <cstring>

namespace {

FakeDriverState gState; // a test double: one host test at a time

// Compares only up to the end of name, so this is a prefix match: a ProtocolName of "Modicon2"
// also counts as "Modicon".
bool Named(const DriverRecord* r, const char* name)
{
    std::size_t i = 0;
    for (; name[i] != '\0'; ++i) {
        if (r->ProtocolName[i] != static_cast<uint8_t>(name[i])) {
            return false;
        }
    }
    return true;
}

// The reference points into the calls vector, which the next Log may reallocate, so a caller must
// finish with its entry before another call is logged.
FakeCall& Log(const char* entry)
{
    gState.calls.push_back(FakeCall{});
    gState.calls.back().entry = entry;
    return gState.calls.back();
}

int32_t Exit(DriverRecord* r, int32_t)
{
    Log("exit");
    r->Initialized = 0;
    return 1;
}

int32_t Open(DriverRecord* r, int32_t, int32_t)
{
    Log("open");
    return Named(r, "OpenFails") ? 0 : 1;
}

int32_t Close(DriverRecord*, int32_t, int32_t)
{
    Log("close");
    return 1;
}

// Register names the fake gives areas of their own; any other name's first
// byte is its area code, as in the generic parser. The host refuses areas no
// protocol defines, so the fake's special cases sit on real ones.
struct FakeArea {
    char name;
    uint8_t area;
};

constexpr uint8_t kSkippedArea = AREA_HOLDING_REGS_6;   // supervision skips it: no exchange
constexpr uint8_t kFailingArea = AREA_HOLDING_REGS_G16; // its exchanges fail
constexpr FakeArea kFakeAreas[] = {{'S', kSkippedArea}, {'E', kFailingArea}, {'M', AREA_HOLDING_REGS}};

uint8_t AreaOf(const TagAddress* tag)
{
    for (const FakeArea& row : kFakeAreas) {
        if (tag->RegName[0] == row.name) {
            return row.area;
        }
    }
    return static_cast<uint8_t>(tag->RegName[0]);
}

uint64_t Parse(DriverRecord* r, TagAddress* tag)
{
    // Logged ahead of the refusal, so a test also sees the tags that were refused.
    Log("parse").tag = *tag;
    if (tag->RegName[0] == '!') {
        return PACKED_ADDRESS_INVALID;
    }
    uint32_t station = (tag->Station >= 1 && tag->Station <= 254) ? tag->Station : r->DefaultStation;
    // Station, data type, area and bit start at bits 0, 8, 16 and 24; the number fills the high
    // half. Station 1, type 2, area 0x34, bit 0 and number 100 give 0x0000006400340201.
    uint32_t low =
        (station & 0xFF) | (uint32_t{tag->DataType} << 8) | (uint32_t{AreaOf(tag)} << 16) | (uint32_t{tag->Bit} << 24);
    return (uint64_t{tag->Number} << 32) | low;
}

int32_t ReadWrite(DriverRecord* r, uint32_t low, uint32_t high, int32_t direction, uint16_t* values, int32_t count,
                  int32_t)
{
    FakeCall& call = Log("readwrite");
    call.packed = (uint64_t{high} << 32) | low;
    call.direction = direction;
    call.count = count;
    uint8_t area = static_cast<uint8_t>(low >> 16);
    if (area == kSkippedArea) {
        return 1; // skipped by supervision: no exchange, buffer untouched
    }
    if (area < AREA_INTERNAL_FIRST && r->Port != nullptr && r->Port->PreExchange != nullptr) {
        r->Port->PreExchange(r->Port, 0); // the port's bracket stays the real driver's business
    }
    // Tested after PreExchange, while the skipped area returns before it; that is how a test tells
    // a failed exchange from a skipped one.
    if (area == kFailingArea) {
        return 0;
    }
    if (area >= AREA_INTERNAL_FIRST && area <= AREA_INTERNAL_LAST) {
        // One cell serves the whole area: writing 5 and 6 leaves 6, and a read of three elements
        // then gives 6, 6, 6. Values written here are not added to call.values.
        uint16_t& entry = gState.internal[area - AREA_INTERNAL_FIRST];
        for (int32_t i = 0; i < count; ++i) {
            if (direction == RW_WRITE) {
                entry = values[i];
            } else {
                values[i] = entry;
            }
        }
        return 1;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Only the number selects the register, so stations and areas share one image. The index
        // wraps at 256: two elements from number 255 use cells 255 and 0.
        uint16_t& reg = gState.registers[(high + static_cast<uint32_t>(i)) & 0xFF];
        if (direction == RW_WRITE) {
            call.values.push_back(values[i]);
            reg = values[i];
        } else {
            values[i] = reg;
        }
    }
    return 1;
}

int32_t Prepare(TagAddress* tag, int32_t bitCount, int32_t, ConvertContext* context)
{
    FakeCall& call = Log("prepare");
    call.tag = *tag;
    call.count = bitCount;
    // A first byte of 0xFF means the tag has no second name. The memset below leaves that same
    // mark once the name has been moved, so preparing the tag again changes nothing.
    if (static_cast<uint8_t>(tag->SecondName[0]) == 0xFF) {
        context->Rewritten = 0;
        return 0;
    }
    std::memcpy(tag->RegName, tag->SecondName, TAG_NAME_SIZE);
    std::memset(tag->SecondName, 0xFF, TAG_NAME_SIZE);
    tag->Number = 50;
    tag->Bit = PACKED_BIT_NONE;
    tag->DataType = DATA_TYPE_WORD;
    context->Rewritten = 1;
    context->WordCount = 2;
    context->BitOffset = 3;
    return 0;
}

// Logs a conversion; a tag that was not rewritten is copied as it is, and
// true is returned when the caller still has the bits to move.
bool LogConversion(FakeCall& call, const TagAddress* tag, const uint16_t* source, uint16_t* destination, int32_t count,
                   const ConvertContext* context)
{
    call.tag = *tag;
    call.context = *context;
    call.count = count;
    if (context->Rewritten == 0) {
        std::memcpy(destination, source, sizeof(uint16_t) * static_cast<std::size_t>(count));
        return false;
    }
    return true;
}

int32_t ConvertRead(TagAddress* tag, uint16_t* source, uint16_t* destination, int32_t count, ConvertContext* context)
{
    if (!LogConversion(Log("convertread"), tag, source, destination, count, context)) {
        return 1;
    }
    // With bit offset 3, element 0 is bit 3 of source[0] and element 13 is bit 0 of source[1]. The
    // index is not checked against WordCount, so two registers serve at most 29 elements.
    for (int32_t i = 0; i < count; ++i) {
        uint32_t bit = context->BitOffset + static_cast<uint32_t>(i);
        destination[i] = (source[bit / 16] >> (bit % 16)) & 1u;
    }
    return 1;
}

int32_t ConvertWrite(TagAddress* tag, uint16_t* source, uint16_t* destination, int32_t count, ConvertContext* context)
{
    FakeCall& call = Log("convertwrite");
    if (!LogConversion(call, tag, source, destination, count, context)) {
        return 1;
    }
    call.values.assign(destination, destination + context->WordCount); // as handed in
    // Bits outside the range keep their value, so destination must already hold the current
    // registers. At offset 3, source {1, 0} turns 0x0010 into 0x0008: bit 3 is set and bit 4
    // cleared.
    for (int32_t i = 0; i < count; ++i) {
        uint32_t bit = context->BitOffset + static_cast<uint32_t>(i);
        uint16_t mask = static_cast<uint16_t>(1u << (bit % 16));
        destination[bit / 16] =
            static_cast<uint16_t>(source[i] != 0 ? (destination[bit / 16] | mask) : (destination[bit / 16] & ~mask));
    }
    return 1;
}

} // namespace

extern "C" __attribute__((visibility("default"))) FakeDriverState* FakeDriver_State()
{
    return &gState;
}

extern "C" __attribute__((visibility("default"))) int32_t PLC_Init(DriverRecord* r, int32_t)
{
    // The call, the record and the port are saved before the refusal, so a test can inspect a
    // refused init too.
    Log("init");
    gState.atInit = *r;
    if (r->Port != nullptr) {
        gState.portAtInit = *r->Port;
    }
    if (r->TableSize < ENTRY_TABLE_FULL_SIZE || Named(r, "Refuse")) {
        return 0;
    }
    // Starts with null slots, so whatever the protocol name leaves out stays null for the host to
    // find.
    EntryTable t{};
    t.Exit = Exit;
    t.ReadWrite = ReadWrite;
    if (!Named(r, "NoOpen")) {
        t.Open = Open;
        t.Close = Close;
    }
    if (!Named(r, "NoParse")) {
        t.ParseAddress = Parse;
    }
    if (Named(r, "Modicon")) {
        t.PrepareAddress = Prepare;
        t.ConvertRead = ConvertRead;
        t.ConvertWrite = ConvertWrite;
    }
    r->Entries = t;
    r->Initialized = 1;
    return 1;
}
