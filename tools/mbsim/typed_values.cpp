/*
 * Translates the value part of a --set into 16-bit registers, each held in a uint32_t. ParseValues
 * splits off an optional type and word order, looks the type up in kTypes and runs each
 * comma-separated item through that row's converter. The 16-bit converters append their register
 * themselves; the wider ones return a bit pattern, which PutPair or PutQuad cuts into two or four
 * registers in the chosen order. Input that does not parse or fit ends in a ConfigError.
 */
#include "typed_values.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "config_error.h"

namespace mbsim {
namespace {

using Registers = std::vector<uint32_t>;

void PutU16(const std::string& v, Registers& out)
{
    out.push_back(static_cast<uint32_t>(ParseNumber(v, 0, 0xFFFF, "--set value")));
}

void PutS16(const std::string& v, Registers& out)
{
    // The mask keeps the low half of the two's complement form: -2 becomes 0xFFFFFFFE and then
    // 0xFFFE.
    out.push_back(static_cast<uint32_t>(ParseWide(v, -32768, 32767, "--set s16 value")) & 0xFFFF);
}

// The 32-bit types give their bits; the word order splits them.
uint32_t U32Bits(const std::string& v)
{
    return static_cast<uint32_t>(ParseWide(v, 0, 0xFFFFFFFFLL, "--set u32 value"));
}

uint32_t S32Bits(const std::string& v)
{
    // The conversion to unsigned wraps modulo 2^32, so -1 gives 0xFFFFFFFF.
    return static_cast<uint32_t>(ParseWide(v, -2147483648LL, 2147483647LL, "--set s32 value"));
}

uint32_t FloatBits(const std::string& v)
{
    char* end = nullptr;
    errno = 0;
    const float f = std::strtof(v.c_str(), &end);
    // ERANGE can also report a value too small for a float, so only an overflow to infinity is
    // refused: 1e50 throws, while 1e-50 is stored as practically zero.
    if (v.empty() || *end != '\0' || (errno == ERANGE && std::isinf(f)))
        throw ConfigError("--set float value: '" + v + "' is not a number that fits a float");
    uint32_t bits = 0;
    // Copies the representation, not the value: 1.0 gives 0x3F800000.
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The 64-bit types give their bits too: up to 20 digits, or 0x hex.
uint64_t U64Bits(const std::string& v)
{
    const bool hex = v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
    const std::string digits = hex ? v.substr(2) : v;
    // Checked before the conversion because strtoull itself accepts leading blanks and a sign, and
    // would turn -1 into a huge number.
    if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
        throw ConfigError("--set u64 value: '" + v + "' is not a number");
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // look like a new one.
    errno = 0;
    const unsigned long long n = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    if (errno == ERANGE)
        throw ConfigError("--set u64 value: " + v + " is out of range 0-18446744073709551615");
    return n;
}

uint64_t S64Bits(const std::string& v)
{
    const bool negative = !v.empty() && v[0] == '-';
    const uint64_t magnitude = U64Bits(negative ? v.substr(1) : v);
    // The negative side reaches one further, so a magnitude of 2^63 is accepted only with a minus
    // sign.
    const uint64_t most = negative ? 0x8000000000000000ULL : 0x7FFFFFFFFFFFFFFFULL;
    if (magnitude > most)
        throw ConfigError("--set s64 value: " + v + " is out of range -9223372036854775808-9223372036854775807");
    // Negating in unsigned arithmetic cannot overflow, even for 2^63; a magnitude of 1 becomes
    // 0xFFFFFFFFFFFFFFFF.
    return negative ? ~magnitude + 1 : magnitude;
}

uint64_t DoubleBits(const std::string& v)
{
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(v.c_str(), &end);
    // Stricter than FloatBits: isfinite also refuses a spelled-out inf or nan, which strtod reads
    // without an error.
    if (v.empty() || *end != '\0' || (errno == ERANGE && std::isinf(d)) || !std::isfinite(d))
        throw ConfigError("--set double value: '" + v + "' is not a finite number that fits a double");
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

struct WordOrder {
    const char* name;
    bool low_word_first;
    bool bytes_swapped;
};

const WordOrder kOrders[] = {
    {"ABCD", false, false}, {"CDAB", true, false}, {"BADC", false, true}, {"DCBA", true, true}};

// Expects a word of at most 16 bits, as higher ones would survive the shift; 0x1234 becomes
// 0x3412.
uint32_t Swapped(uint32_t word, bool swap)
{
    return swap ? ((word & 0xFF) << 8) | (word >> 8) : word;
}

void PutPair(uint32_t bits, const WordOrder& order, Registers& out)
{
    // For 0x11223344, ABCD gives 1122 3344, CDAB 3344 1122, BADC 2211 4433 and DCBA 4433 2211.
    const uint32_t high = Swapped(bits >> 16, order.bytes_swapped), low = Swapped(bits & 0xFFFF, order.bytes_swapped);
    out.push_back(order.low_word_first ? low : high);
    out.push_back(order.low_word_first ? high : low);
}

// Four registers in a word order, as mbhost reads them: CDAB and DCBA put the
// least significant register first, BADC and DCBA swap each one's bytes.
void PutQuad(uint64_t bits, const WordOrder& order, Registers& out)
{
    uint32_t words[4];
    // Fills words from the most significant end: i = 0 shifts by 48, i = 3 by 0. The second loop
    // then reverses the order if the low word goes first.
    for (int i = 0; i < 4; ++i)
        words[i] = Swapped(static_cast<uint32_t>(bits >> (48 - 16 * i)) & 0xFFFF, order.bytes_swapped);
    for (int i = 0; i < 4; ++i)
        out.push_back(words[order.low_word_first ? 3 - i : i]);
}

// Each row sets exactly one of the three pointers. ParseValues tests put16, then bits32, and
// otherwise calls bits64 unchecked, so a row with none would call a null pointer.
struct TypeRow {
    const char* name;
    void (*put16)(const std::string&, Registers&); // 16-bit types
    uint32_t (*bits32)(const std::string&);        // 32-bit types, in a word order
    uint64_t (*bits64)(const std::string&);        // 64-bit types, in a word order
};

// mbhost's names for the same types: int64 is s64.
const TypeRow kTypes[] = {
    {"u16", PutU16, nullptr, nullptr},        {"s16", PutS16, nullptr, nullptr},
    {"u32", nullptr, U32Bits, nullptr},       {"s32", nullptr, S32Bits, nullptr},
    {"float", nullptr, FloatBits, nullptr},   {"u64", nullptr, nullptr, U64Bits},
    {"s64", nullptr, nullptr, S64Bits},       {"int64", nullptr, nullptr, S64Bits},
    {"double", nullptr, nullptr, DoubleBits},
};

std::vector<std::string> SplitCommas(const std::string& text)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, ','))
        parts.push_back(part);
    // getline yields no item for an empty text or after a final comma, so it is added here: "1,"
    // gives "1" and "", and the missing value reaches the converter instead of vanishing.
    if (text.empty() || text.back() == ',')
        parts.push_back("");
    return parts;
}

Registers Text(const std::string& text, const std::string& spelled)
{
    if (text.empty())
        throw ConfigError("--set '" + spelled + "': the string is empty");
    Registers out;
    for (size_t i = 0; i < text.size(); i += 2) {
        // The cast to uint8_t stops a character above 0x7F from being sign-extended into the upper
        // bits. "ABC" gives 0x4142 and 0x4300.
        const uint32_t high = static_cast<uint8_t>(text[i]);
        const uint32_t low = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
        out.push_back(high << 8 | low);
    }
    return out;
}

} // namespace

long long ParseWide(const std::string& text, long long min, long long max, const std::string& what)
{
    const bool negative = !text.empty() && text[0] == '-';
    const std::string rest = negative ? text.substr(1) : text;
    const bool hex = rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X');
    const std::string digits = hex ? rest.substr(2) : rest;
    const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    // The limit of 10 digits, leading zeros included, keeps strtoll from overflowing, as even 10
    // hex digits are only 40 bits; that is why errno is not checked.
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of(allowed) != std::string::npos)
        throw ConfigError(what + ": '" + text + "' is not a number");
    const long long magnitude = std::strtoll(digits.c_str(), nullptr, hex ? 16 : 10);
    const long long v = negative ? -magnitude : magnitude;
    if (v < min || v > max)
        throw ConfigError(what + ": " + text + " is out of range " + std::to_string(min) + "-" + std::to_string(max));
    return v;
}

std::vector<uint32_t> ParseValues(const std::string& text, bool bits)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        Registers out;
        // Values above 1 are not refused here even when bits is set; Station::Set does that for
        // coils and discrete inputs.
        for (const std::string& v : SplitCommas(text))
            out.push_back(static_cast<uint32_t>(ParseNumber(v, 0, 0xFFFF, "--set value")));
        return out;
    }
    const std::string type = text.substr(0, colon), values = text.substr(colon + 1);
    if (bits)
        throw ConfigError("--set '" + text + "': coils and discrete inputs take 0 or 1, not typed values");
    // Handled before any splitting, so the text may contain commas, slashes and further colons:
    // "string:a:b,c" stores "a:b,c".
    if (type == "string")
        return Text(values, text);
    const size_t slash = type.find('/');
    const std::string name = type.substr(0, slash),
                      order_name = slash == std::string::npos ? "" : type.substr(slash + 1);
    for (const TypeRow& row : kTypes) {
        if (name != row.name)
            continue;
        const WordOrder* order = &kOrders[0];
        if (!order_name.empty()) {
            order = nullptr;
            for (const WordOrder& o : kOrders)
                if (order_name == o.name)
                    order = &o;
            // A 16-bit type takes no order at all, so even "u16/ABCD" is refused.
            if (!order || row.put16)
                throw ConfigError("--set '" + text +
                                  "': a word order is ABCD, CDAB, BADC or DCBA, after a 32-bit type or a 64-bit one");
        }
        Registers out;
        for (const std::string& v : SplitCommas(values)) {
            if (row.put16)
                row.put16(v, out);
            else if (row.bits32)
                PutPair(row.bits32(v), *order, out);
            else
                PutQuad(row.bits64(v), *order, out);
        }
        return out;
    }
    throw ConfigError("--set '" + text + "': unknown type '" + name +
                      "' (u16, s16, u32, s32, float, u64, s64 or int64, double, or string)");
}

} // namespace mbsim
