// How values are shown and typed (--format, --word-order, --columns): the
// host's 16-bit elements as unsigned decimal (the default), hex or signed, or
// two registers taken together as one 32-bit integer or float. The word
// order names the bytes of the 32-bit value, A the most significant, in the
// order they stand in the two registers on the wire (high byte first):
// ABCD is the first register high word; CDAB the first register low word
// (what area X pairs and most PLCs hold); BADC and DCBA swap the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mbhost {

enum class ValueFormat {
    Unsigned,
    Hex,
    Signed,
    U32,
    S32,
    Float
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

// 2 for the 32-bit formats: a count then counts values, not registers.
int32_t RegistersPerValue(ValueFormat format);

// One value from the host's elements: its text for people and its JSON form
// (a number; hex as a string; a float that is not finite as null).
struct ShownValue {
    std::string text;
    std::string json;
};

// Every value of `elements`; a 32-bit format takes them two by two (an odd
// last element stands alone, shown unsigned).
std::vector<ShownValue> ShowValues(const std::vector<uint16_t>& elements, ValueFormat format, WordOrder order);

// A value typed for a write, appended as the host's elements (one, or two for
// a 32-bit format); false when it does not fit the format. 16-bit values are
// decimal or 0x hex from -32768 to 65535, as without a format.
bool EncodeValue(const std::string& text, ValueFormat format, WordOrder order, std::vector<uint16_t>& out);

// The 32-bit value two registers hold in `order`, and back.
uint32_t JoinRegisters(uint16_t first, uint16_t second, WordOrder order);
void SplitRegisters(uint32_t value, WordOrder order, uint16_t& first, uint16_t& second);

} // namespace mbhost
