/*
 * Carries out a Modbus request on the tables of a Station and builds the answer, both without CRC.
 * Execute finds the function code in kFunctions and calls that row's handler, which checks the
 * request before it touches the station and returns either a normal answer or an exception. The
 * same table tells IsWriteFunction and RequestAddresses what a request would do without running
 * it. Handlers count on the frame layout: station in byte 0, function in byte 1, and for the
 * standard functions the first address in bytes 2-3.
 */
#include "functions.h"

namespace mbsim {
namespace {

using Bytes = std::vector<uint8_t>;

// High byte first: 0x01, 0x2C is 300. There is no bounds check, so callers must have tested the
// size before they read a word.
uint16_t Word(const Bytes& b, size_t at)
{
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}
void PutWord(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v & 0xFF));
}

// The top bit of the function code marks an exception: a refused 0x03 is answered with 0x83 and
// the code.
Bytes Exception(const Bytes& request, uint8_t code)
{
    return {request[0], static_cast<uint8_t>(request[1] | 0x80), code};
}

// Checks shared by the reads: exact length, quantity limit, then address
// range (past 65535, or an address that does not exist), in the order the
// Modbus application protocol gives.
int CheckRead(const Station& s, Area area, const Bytes& r, uint16_t limit)
{
    // Six bytes are station, function, address and quantity. This test must come first, as the
    // words below are read unchecked.
    if (r.size() != 6)
        return kIllegalValue;
    const uint16_t quantity = Word(r, 4);
    if (quantity < 1 || quantity > limit)
        return kIllegalValue;
    if (!s.Exists(area, Word(r, 2), quantity))
        return kIllegalAddress;
    return 0;
}

// The bits must be the table that belongs to area: the range is checked against area, and the loop
// then indexes bits without a check of its own.
Bytes ReadBits(const Station& s, Area area, const Bytes& r, const std::vector<uint8_t>& bits, uint16_t limit)
{
    if (int e = CheckRead(s, area, r, limit))
        return Exception(r, static_cast<uint8_t>(e));
    const uint16_t address = Word(r, 2), quantity = Word(r, 4);
    // Rounded up to whole bytes: 10 bits need (10 + 7) / 8 = 2. The resize fills with zeros, so
    // the unused high bits of the last byte stay 0.
    Bytes a = {r[0], r[1], static_cast<uint8_t>((quantity + 7) / 8)};
    a.resize(3 + a[2], 0);
    // The lowest address goes into the lowest bit: bit 9 of the answer is mask 0x02 in a[4].
    for (uint16_t i = 0; i < quantity; ++i)
        if (bits[address + i])
            a[3 + i / 8] |= static_cast<uint8_t>(1 << (i % 8));
    return a;
}

Bytes ReadRegs(const Station& s, Area area, const Bytes& r, const std::vector<uint16_t>& regs, uint16_t limit)
{
    if (int e = CheckRead(s, area, r, limit))
        return Exception(r, static_cast<uint8_t>(e));
    const uint16_t address = Word(r, 2), quantity = Word(r, 4);
    Bytes a = {r[0], r[1], static_cast<uint8_t>(quantity * 2)};
    for (uint16_t i = 0; i < quantity; ++i)
        PutWord(a, regs[address + i]);
    return a;
}

// For a single write this is the whole request; for a multiple write it leaves out the byte count
// and the data, so address and quantity remain.
Bytes Echo(const Bytes& r)
{
    return Bytes(r.begin(), r.begin() + 6);
}

Bytes ReadCoils(Station& s, const Bytes& r, const Limits& l)
{
    return ReadBits(s, Area::Coil, r, s.coils, l.read_bits);
}
Bytes ReadDiscrete(Station& s, const Bytes& r, const Limits& l)
{
    return ReadBits(s, Area::Discrete, r, s.discrete, l.read_bits);
}
Bytes ReadHolding(Station& s, const Bytes& r, const Limits& l)
{
    return ReadRegs(s, Area::Holding, r, s.holding, l.read_regs);
}
Bytes ReadInput(Station& s, const Bytes& r, const Limits& l)
{
    return ReadRegs(s, Area::Input, r, s.input, l.read_regs);
}

Bytes WriteCoil(Station& s, const Bytes& r, const Limits&)
{
    if (r.size() != 6)
        return Exception(r, kIllegalValue);
    const uint16_t value = Word(r, 4);
    // Just these two values are accepted, for off and on; the table stores them as 0 and 1.
    if (value != 0x0000 && value != 0xFF00)
        return Exception(r, kIllegalValue);
    if (!s.Exists(Area::Coil, Word(r, 2), 1))
        return Exception(r, kIllegalAddress);
    s.coils[Word(r, 2)] = value ? 1 : 0;
    return Echo(r);
}

Bytes WriteReg(Station& s, const Bytes& r, const Limits&)
{
    if (r.size() != 6)
        return Exception(r, kIllegalValue);
    if (!s.Exists(Area::Holding, Word(r, 2), 1))
        return Exception(r, kIllegalAddress);
    s.holding[Word(r, 2)] = Word(r, 4);
    return Echo(r);
}

// Multiple writes: quantity within the limit and a byte count that matches
// both the quantity and the bytes that came.
int CheckWrite(const Station& s, Area area, const Bytes& r, uint16_t limit, size_t bytes_for_quantity)
{
    // Byte 6 is the byte count and must exist before it is compared.
    if (r.size() < 7)
        return kIllegalValue;
    const uint16_t quantity = Word(r, 4);
    if (quantity < 1 || quantity > limit || r[6] != bytes_for_quantity || r.size() != 7u + r[6])
        return kIllegalValue;
    if (!s.Exists(area, Word(r, 2), quantity))
        return kIllegalAddress;
    return 0;
}

Bytes WriteCoils(Station& s, const Bytes& r, const Limits& l)
{
    // Worked out ahead of CheckWrite, which needs the byte count it implies. A request too short
    // to hold a quantity counts as 0 here and is then refused for its size.
    const uint16_t quantity = r.size() >= 6 ? Word(r, 4) : 0;
    if (int e = CheckWrite(s, Area::Coil, r, l.write_coils, (quantity + 7u) / 8))
        return Exception(r, static_cast<uint8_t>(e));
    const uint16_t address = Word(r, 2);
    // Unpacks in the order ReadBits packs: coil 9 of the request is bit 1 of r[8].
    for (uint16_t i = 0; i < quantity; ++i)
        s.coils[address + i] = (r[7 + i / 8] >> (i % 8)) & 1;
    return Echo(r);
}

Bytes WriteRegs(Station& s, const Bytes& r, const Limits& l)
{
    const uint16_t quantity = r.size() >= 6 ? Word(r, 4) : 0;
    if (int e = CheckWrite(s, Area::Holding, r, l.write_regs, 2u * quantity))
        return Exception(r, static_cast<uint8_t>(e));
    const uint16_t address = Word(r, 2);
    for (uint16_t i = 0; i < quantity; ++i)
        s.holding[address + i] = Word(r, 7 + 2 * i);
    return Echo(r);
}

// Mask write: (register AND and-mask) OR (or-mask AND NOT and-mask); the
// answer is the whole request.
Bytes MaskWriteReg(Station& s, const Bytes& r, const Limits&)
{
    if (r.size() != 8)
        return Exception(r, kIllegalValue);
    if (!s.Exists(Area::Holding, Word(r, 2), 1))
        return Exception(r, kIllegalAddress);
    const uint16_t and_mask = Word(r, 4), or_mask = Word(r, 6);
    uint16_t& reg = s.holding[Word(r, 2)];
    // Bits set in and_mask keep their value, the others come from or_mask: 0x1234 with masks
    // 0xFF00 and 0x0056 becomes 0x1200 | 0x0056 = 0x1256. The reference makes this change the
    // station's table directly.
    reg = static_cast<uint16_t>((reg & and_mask) | (or_mask & ~and_mask));
    return r;
}

// User-defined function: seven data bytes in; any byte, L, L payload bytes out.
Bytes UserDefined(Station& s, const Bytes& r, const Limits&)
{
    if (!s.udc_payload && !s.udc_echo)
        return Exception(r, kIllegalFunction);
    if (r.size() != 9)
        return Exception(r, kIllegalValue);
    // Echo wins when both are set. The payload is dereferenced only without echo, and then the
    // first test has shown that it is there.
    const Bytes payload = s.udc_echo ? Bytes(r.begin() + 2, r.end()) : *s.udc_payload;
    Bytes a = {r[0], r[1], 0x00, static_cast<uint8_t>(payload.size())};
    a.insert(a.end(), payload.begin(), payload.end());
    return a;
}

// How a request names the addresses it reaches: not at all, one address,
// or an address and a quantity.
enum class Span {
    None,
    One,
    Quantity
};

struct Function {
    uint8_t code;
    bool writes;
    Span span;
    Bytes (*run)(Station&, const Bytes&, const Limits&);
};

// The framer has its own table of request lengths for these same codes. A function added here but
// not there still arrives, but its frame ends only at a silence on the line.
const Function kFunctions[] = {
    {0x01, false, Span::Quantity, ReadCoils},   {0x02, false, Span::Quantity, ReadDiscrete},
    {0x03, false, Span::Quantity, ReadHolding}, {0x04, false, Span::Quantity, ReadInput},
    {0x05, true, Span::One, WriteCoil},         {0x06, true, Span::One, WriteReg},
    {0x0F, true, Span::Quantity, WriteCoils},   {0x10, true, Span::Quantity, WriteRegs},
    {0x16, true, Span::One, MaskWriteReg},      {0x6C, false, Span::None, UserDefined},
};

const Function* Find(uint8_t code)
{
    for (const Function& f : kFunctions)
        if (f.code == code)
            return &f;
    return nullptr;
}

} // namespace

// A request under two bytes has no function code to refuse, so the answer is empty. Unknown
// functions and those the station refuses get the same exception.
Bytes Execute(Station& station, const Bytes& request, const Limits& limits)
{
    if (request.size() < 2)
        return {};
    const Function* f = Find(request[1]);
    if (!f || station.refused[request[1]])
        return Exception(request, kIllegalFunction);
    return f->run(station, request, limits);
}

bool IsWriteFunction(uint8_t function)
{
    const Function* f = Find(function);
    return f && f->writes;
}

// Reads the addresses as the request states them, without checking limits or whether they exist,
// so count may be 0 or run past 65535. On false, first and count are left untouched.
bool RequestAddresses(const Bytes& request, uint32_t& first, uint32_t& count)
{
    const Function* f = request.size() >= 2 ? Find(request[1]) : nullptr;
    if (!f || f->span == Span::None || request.size() < (f->span == Span::One ? 4u : 6u))
        return false;
    first = Word(request, 2);
    count = f->span == Span::One ? 1 : Word(request, 4);
    return true;
}

// The result is wider than 16 bits so that -1 can mean "no address" beside the full range 0-65535.
int32_t FirstAddress(const Bytes& request)
{
    uint32_t first = 0, count = 0;
    return RequestAddresses(request, first, count) ? static_cast<int32_t>(first) : -1;
}

} // namespace mbsim
