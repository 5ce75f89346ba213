// How values are shown and typed (--format, --word-order, --columns, and a
// project tag's format and word_order): the host's 16-bit elements as
// unsigned decimal (the default), hex, signed, 16 binary digits or four BCD
// digits; two registers taken together as one 32-bit integer or float, four
// as one 64-bit integer or double; or a whole run as one ASCII string. The
// word order names the bytes of a 32-bit value, A the most significant, in
// the order they stand in the two registers on the wire (high byte first):
// ABCD is the first register high word; CDAB the first register low word
// (what area X pairs and most PLCs hold); BADC and DCBA swap the bytes. For
// four registers the same two choices hold: CDAB and DCBA put the least
// significant register first, BADC and DCBA swap the bytes of each register
// (for a string: its low byte is the first character).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mbhost {

enum class ValueFormat {
    Unsigned,
    Hex,
    Signed,
    Binary,
    Bcd,
    U32,
    S32,
    Float,
    U64,
    S64,
    Double,
    String
};
enum class WordOrder {
    ABCD,
    CDAB,
    BADC,
    DCBA
};

struct DisplayFormat {
    ValueFormat format = ValueFormat::Unsigned;
    WordOrder order = WordOrder::ABCD;
    int32_t columns = 0; // values per row beside their register numbers; 0: by width
};

bool ParseValueFormat(const std::string& text, ValueFormat& out);
bool ParseWordOrder(const std::string& text, WordOrder& out);
const char* FormatName(ValueFormat format);
const char* WordOrderName(WordOrder order);
// "unsigned, hex, ..., string": every name ParseValueFormat takes.
std::string FormatNames();

// 2 for the 32-bit formats, 4 for the 64-bit ones: a count then counts
// values, not registers. A string's count is its length in registers.
int32_t RegistersPerValue(ValueFormat format);
// The formats whose values span registers or read their bytes (string, BCD,
// binary): bit data has neither.
bool NeedsRegisters(ValueFormat format);
// The formats a word order changes: more than one register per value, or a string.
bool TakesWordOrder(ValueFormat format);
// The formats whose JSON value is a number with a text beside it: hex,
// binary, and the 64-bit integers, which common JSON readers (doubles)
// would round beyond 2^53.
bool HasTextForm(ValueFormat format);
// What a write takes under `format`, in words: "an integer from 0 to ...".
std::string ValueSyntax(ValueFormat format);

// One value from the host's elements: its text for people and its JSON form
// (a number; a string for a string, for a float that is not finite ("NaN",
// "Infinity", "-Infinity") and for a register that is not BCD).
struct ShownValue {
    std::string text;
    std::string json;
};

// Every value of `elements`; a 32- or 64-bit format takes them two or four
// at a time (registers left over at the end stand alone, shown unsigned); a
// string takes them all, up to its first NUL byte.
std::vector<ShownValue> ShowValues(const std::vector<uint16_t>& elements, ValueFormat format, WordOrder order);

// A value typed for a write, appended as the host's elements (one, two or
// four; a string's bytes two per register, the last padded with NUL); false
// when it does not fit the format. 16-bit values are decimal or 0x hex from
// -32768 to 65535, as without a format.
bool EncodeValue(const std::string& text, ValueFormat format, WordOrder order, std::vector<uint16_t>& out);

// The 32-bit value two registers hold in `order`, and back.
uint32_t JoinRegisters(uint16_t first, uint16_t second, WordOrder order);
void SplitRegisters(uint32_t value, WordOrder order, uint16_t& first, uint16_t& second);

} // namespace mbhost
