/*
 * Turns runs of 16-bit registers into display text and JSON, and typed text back into registers.
 * Two constant tables, one of formats and one of word orders, drive the name parsing, the widths
 * and the syntax messages. Reading goes through ShowValues, which hands a string to Text,
 * one-register formats to One, and wider ones through Join to Wide. Writing goes through
 * EncodeValue, which parses a wide value into a 64-bit pattern and lets Split lay it out, the
 * inverse of Join. No state is kept between calls.
 */
#include "config/format.h"

#include "config/numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mbhost {
namespace {

// A new ValueFormat needs a row here: a lookup by format falls back to the first row, and so would
// treat it as unsigned and one register wide.
struct FormatRow {
    ValueFormat format;
    const char* name;
    int32_t registers;  // per value; a string's are its count
    const char* syntax; // what a write takes, for a message
};

constexpr char kSixteen[] = "decimal or 0x hex, -32768 to 65535";

// The first row of a format names it; "int64" is another name of s64, and
// u16 and s16 (mbsim's names) of unsigned and signed.
constexpr FormatRow kFormats[] = {
    {ValueFormat::Unsigned, "unsigned", 1, kSixteen},
    {ValueFormat::Hex, "hex", 1, kSixteen},
    {ValueFormat::Signed, "signed", 1, kSixteen},
    {ValueFormat::Binary, "binary", 1,
     "16 binary digits as a read shows them (1000_0000_0010_1010), 0b and up to 16 binary digits, or decimal or 0x "
     "hex, -32768 to 65535"},
    {ValueFormat::Bcd, "bcd", 1, "a decimal number from 0 to 9999"},
    {ValueFormat::U32, "u32", 2, "an integer from 0 to 4294967295, or 0x hex"},
    {ValueFormat::S32, "s32", 2, "an integer from -2147483648 to 2147483647, or 0x hex"},
    {ValueFormat::Float, "float", 2, "a decimal number such as 21.5 or -1e3, at most 3.4028235e38 either way"},
    {ValueFormat::U64, "u64", 4, "an integer from 0 to 18446744073709551615, or 0x hex"},
    {ValueFormat::S64, "s64", 4, "an integer from -9223372036854775808 to 9223372036854775807, or 0x hex"},
    {ValueFormat::S64, "int64", 4, "an integer from -9223372036854775808 to 9223372036854775807, or 0x hex"},
    {ValueFormat::Double, "double", 4, "a finite decimal number such as 21.5 or -1e300"},
    {ValueFormat::String, "string", 1, "one text, two characters a register"},
    {ValueFormat::Unsigned, "u16", 1, kSixteen},
    {ValueFormat::Signed, "s16", 1, kSixteen},
};

// The two flags are independent and the four orders are their combinations. For 0x11223344, ABCD
// is 0x1122 0x3344, CDAB is 0x3344 0x1122, BADC is 0x2211 0x4433 and DCBA is 0x4433 0x2211.
struct OrderRow {
    WordOrder order;
    const char* letters;
    bool lowFirst; // the least significant register first
    bool byteSwap; // each register's low byte first
};

constexpr OrderRow kOrders[] = {
    {WordOrder::ABCD, "ABCD", false, false},
    {WordOrder::CDAB, "CDAB", true, false},
    {WordOrder::BADC, "BADC", false, true},
    {WordOrder::DCBA, "DCBA", true, true},
};

const OrderRow& OrderOf(WordOrder order)
{
    for (const OrderRow& row : kOrders) {
        if (row.order == order) {
            return row;
        }
    }
    return kOrders[0];
}

// The search stops at the first match, so "s16" parses to Signed but is named "signed" afterwards.
// Returning a reference with a fallback row spares callers a null check.
const FormatRow& RowOf(ValueFormat format)
{
    for (const FormatRow& row : kFormats) {
        if (row.format == format) {
            return row;
        }
    }
    return kFormats[0];
}

uint16_t SwapBytes(uint16_t v)
{
    // The shifts are done in int, so the cast must drop the bits above 16: 0x1234 gives 0x123412,
    // cut to 0x3412.
    return static_cast<uint16_t>(v << 8 | v >> 8);
}

// `n` registers as one value, most significant first unless the order says otherwise.
uint64_t Join(const uint16_t* registers, int32_t n, WordOrder order)
{
    const OrderRow& o = OrderOf(order);
    uint64_t value = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Registers are visited from most to least significant, which for a low-first order means
        // from the end. With CDAB, {0x0000, 0x41AC} joins to 0x41AC0000, the float 21.5. More than
        // four registers would push the first ones out of the 64 bits.
        uint16_t r = registers[o.lowFirst ? n - 1 - i : i];
        value = value << 16 | (o.byteSwap ? SwapBytes(r) : r);
    }
    return value;
}

// Appends n registers to `out` without clearing it, so several values can be encoded one after
// another.
void Split(uint64_t value, int32_t n, WordOrder order, std::vector<uint16_t>& out)
{
    const OrderRow& o = OrderOf(order);
    std::vector<uint16_t> registers(static_cast<std::size_t>(n));
    // The low 16 bits come off first, so the loop runs backwards; it uses the same index rule as
    // Join, and the two must change together.
    for (int32_t i = n - 1; i >= 0; --i) {
        auto r = static_cast<uint16_t>(value & 0xFFFF);
        value >>= 16;
        registers[static_cast<std::size_t>(o.lowFirst ? n - 1 - i : i)] = o.byteSwap ? SwapBytes(r) : r;
    }
    out.insert(out.end(), registers.begin(), registers.end());
}

// The shortest text that reads back as the same value; not finite as C spells it.
template <typename Real> std::string RealText(Real v, int maxDigits)
{
    if (std::isnan(v)) {
        return "nan";
    }
    if (std::isinf(v)) {
        return v < 0 ? "-inf" : "inf";
    }
    char buf[48];
    for (int digits = 1; digits <= maxDigits; ++digits) {
        // Precision grows until the text reads back equal: 21.5 gives "2e+01", then "22", then
        // "21.5". The callers' limits of 9 digits for float and 17 for double are enough for any
        // finite value.
        std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(v));
        // The comparison is made in Real's own precision. For a float 0.1 this stops at "0.1";
        // compared as a double it would run on to 0.100000001.
        if (static_cast<Real>(std::strtod(buf, nullptr)) == v) {
            break;
        }
    }
    return buf;
}

// JSON has no NaN or infinity: they are spelled out as strings.
template <typename Real> ShownValue RealValue(Real v, int maxDigits)
{
    std::string text = RealText(v, maxDigits);
    if (std::isnan(v)) {
        return {text, "\"NaN\""};
    }
    if (std::isinf(v)) {
        return {text, v < 0 ? "\"-Infinity\"" : "\"Infinity\""};
    }
    return {text, text};
}

ShownValue Number(const std::string& text)
{
    return {text, text};
}

ShownValue Bcd(uint16_t v)
{
    int32_t value = 0;
    // Digits are taken from the top four bits down, so 0x1234 builds 1, 12, 123, 1234. In 0x12A4
    // the third digit is A, and the raw register is shown instead, quoted in JSON because it is
    // not a number.
    for (int shift = 12; shift >= 0; shift -= 4) {
        int digit = (v >> shift) & 0xF;
        if (digit > 9) {
            char text[24];
            std::snprintf(text, sizeof text, "0x%04X(not BCD)", static_cast<unsigned>(v));
            return {text, std::string("\"") + text + "\""};
        }
        value = value * 10 + digit;
    }
    return Number(std::to_string(value));
}

ShownValue One(uint16_t v, ValueFormat format)
{
    char buf[24];
    switch (format) {
    case ValueFormat::Hex:
        std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(v));
        // JSON has no hex or binary literals, so the JSON side of both formats stays a plain
        // decimal number.
        return {buf, std::to_string(v)};
    case ValueFormat::Binary: {
        std::string text;
        for (int bit = 15; bit >= 0; --bit) {
            text += ((v >> bit) & 1u) != 0 ? '1' : '0';
            // A separator follows bits 12, 8 and 4 but not bit 0, so 0x802A shows as
            // 1000_0000_0010_1010, a form PrintedBinary accepts back.
            if (bit % 4 == 0 && bit != 0) {
                text += '_';
            }
        }
        return {text, std::to_string(v)};
    }
    case ValueFormat::Bcd:
        return Bcd(v);
    case ValueFormat::Signed:
        return Number(std::to_string(static_cast<int16_t>(v)));
    default:
        return Number(std::to_string(v));
    }
}

ShownValue Wide(uint64_t v, ValueFormat format)
{
    switch (format) {
    case ValueFormat::Float: {
        float f = 0;
        auto bits = static_cast<uint32_t>(v);
        // Copying the bytes reinterprets the bit pattern; a numeric conversion would turn
        // 0x41AC0000 into about 1.1e9 instead of 21.5.
        std::memcpy(&f, &bits, sizeof f);
        return RealValue(f, 9);
    }
    case ValueFormat::Double: {
        double d = 0;
        std::memcpy(&d, &v, sizeof d);
        return RealValue(d, 17);
    }
    case ValueFormat::S32:
        // The value is cut to 32 bits before the sign is applied, so 0xFFFFFFFF becomes -1 and not
        // 4294967295.
        return Number(std::to_string(static_cast<int32_t>(static_cast<uint32_t>(v))));
    case ValueFormat::S64:
        return Number(std::to_string(static_cast<int64_t>(v)));
    default:
        return Number(std::to_string(v));
    }
}

// A string's bytes: for people quoted, with \xHH for what is not printable
// ASCII; in JSON each byte the character of the same number (Latin-1).
ShownValue Text(const std::vector<uint16_t>& elements, WordOrder order)
{
    // Only the byte swap matters for a string, whose registers stay in sequence: CDAB reads like
    // ABCD, and DCBA like BADC.
    bool lowFirst = OrderOf(order).byteSwap;
    std::string text = "\"";
    std::string json = "\"";
    for (uint16_t r : elements) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(lowFirst ? r : r >> 8),
                                  static_cast<uint8_t>(lowFirst ? r >> 8 : r)};
        for (uint8_t b : bytes) {
            // The first NUL ends the string and whatever follows it is dropped; a string that
            // fills its registers has none and ends after the loop.
            if (b == 0) {
                return {text + "\"", json + "\""};
            }
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            bool plain = b >= 0x20 && b < 0x7F;
            text += b == '"' || b == '\\' ? std::string("\\") + static_cast<char>(b)
                    : plain               ? std::string(1, static_cast<char>(b))
                                          : std::string(hex);
            if (b == '"' || b == '\\') {
                json += std::string("\\") + static_cast<char>(b);
            } else if (plain) {
                json += static_cast<char>(b);
            } else if (b < 0x80) {
                std::snprintf(hex, sizeof hex, "\\u%04X", b);
                json += hex;
            } else { // U+0080 to U+00FF in UTF-8
                // Two UTF-8 bytes carry the code point: 0xE9 becomes 0xC3 0xA9.
                json += static_cast<char>(0xC0 | b >> 6);
                json += static_cast<char>(0x80 | (b & 0x3F));
            }
        }
    }
    return {text + "\"", json + "\""};
}

bool ParseUnsigned64(const std::string& text, uint64_t& out)
{
    // strtoull accepts a minus sign and wraps, so "-1" would otherwise come out as
    // 18446744073709551615.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
        return false;
    }
    // The base is chosen here, not left to strtoull, so that "010" is ten and not octal eight. A
    // bare "0x" is parsed as decimal and refused at the x.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // strtoull sets errno on overflow but does not clear it on success, so a stale value would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0') {
        return false;
    }
    out = v;
    return true;
}

// The form a read prints: 16 binary digits, '_' between groups of four or not.
bool PrintedBinary(const std::string& text)
{
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            // A separator must follow a whole group of four and be followed by another character
            // that is not a separator, so "10_00", a leading or trailing '_' and "__" are refused.
            if (digits.empty() || digits.size() % 4 != 0 || i + 1 == text.size() || text[i + 1] == '_') {
                return false;
            }
            continue;
        }
        digits += text[i];
    }
    // All 16 digits are required, so "1010" is not taken for binary here and ParseBinary hands it
    // to ParseValue.
    return digits.size() == 16 && digits.find_first_not_of("01") == std::string::npos;
}

// 0b and up to 16 binary digits, '_' between groups; the printed form; or a
// 16-bit value.
bool ParseBinary(const std::string& text, uint16_t& out)
{
    bool printed = PrintedBinary(text);
    if (text.rfind("0b", 0) != 0 && !printed) {
        return ParseValue(text, out);
    }
    uint32_t v = 0;
    int digits = 0;
    for (std::size_t i = printed ? 0 : 2; i < text.size(); ++i) {
        if (text[i] == '_') {
            continue;
        }
        // Leading zeros count towards the 16 digits too; a seventeenth digit is refused before it
        // can shift bits out of the register.
        if ((text[i] != '0' && text[i] != '1') || ++digits > 16) {
            return false;
        }
        v = v << 1 | static_cast<uint32_t>(text[i] - '0');
    }
    out = static_cast<uint16_t>(v);
    // "0b" with no digit after it is refused here.
    return digits > 0;
}

bool EncodeString(const std::string& text, WordOrder order, std::vector<uint16_t>& out)
{
    bool lowFirst = OrderOf(order).byteSwap;
    // The test for i == 0 makes an empty text give one zero register instead of none. "ABC" gives
    // 0x4142 0x4300, or 0x4241 0x0043 with swapped bytes; "AB" gives 0x4142 alone, with no NUL
    // after it.
    for (std::size_t i = 0; i < text.size() || i == 0; i += 2) {
        auto first = static_cast<uint8_t>(i < text.size() ? text[i] : 0);
        auto second = static_cast<uint8_t>(i + 1 < text.size() ? text[i + 1] : 0);
        out.push_back(lowFirst ? static_cast<uint16_t>(second << 8 | first)
                               : static_cast<uint16_t>(first << 8 | second));
    }
    return true;
}

} // namespace

bool ParseValueFormat(const std::string& text, ValueFormat& out)
{
    // The match is exact, case included, and `out` keeps its value when no name fits.
    for (const FormatRow& row : kFormats) {
        if (text == row.name) {
            out = row.format;
            return true;
        }
    }
    return false;
}

bool ParseWordOrder(const std::string& text, WordOrder& out)
{
    for (const OrderRow& row : kOrders) {
        if (text == row.letters) {
            out = row.order;
            return true;
        }
    }
    return false;
}

const char* FormatName(ValueFormat format)
{
    return RowOf(format).name;
}

const char* WordOrderName(WordOrder order)
{
    return OrderOf(order).letters;
}

std::string FormatNames()
{
    std::string names;
    for (const FormatRow& row : kFormats) {
        names += (names.empty() ? "" : ", ") + std::string(row.name);
    }
    return names;
}

int32_t RegistersPerValue(ValueFormat format)
{
    return RowOf(format).registers;
}

bool NeedsRegisters(ValueFormat format)
{
    // String, Bcd and Binary are one register wide in the table, so the width test alone would
    // miss them.
    return RegistersPerValue(format) > 1 || format == ValueFormat::String || format == ValueFormat::Bcd ||
           format == ValueFormat::Binary;
}

bool TakesWordOrder(ValueFormat format)
{
    return RegistersPerValue(format) > 1 || format == ValueFormat::String;
}

bool HasTextForm(ValueFormat format)
{
    return format == ValueFormat::Hex || format == ValueFormat::Binary || format == ValueFormat::U64 ||
           format == ValueFormat::S64;
}

std::string ValueSyntax(ValueFormat format)
{
    return RowOf(format).syntax;
}

uint32_t JoinRegisters(uint16_t first, uint16_t second, WordOrder order)
{
    const uint16_t registers[2] = {first, second};
    return static_cast<uint32_t>(Join(registers, 2, order));
}

void SplitRegisters(uint32_t value, WordOrder order, uint16_t& first, uint16_t& second)
{
    std::vector<uint16_t> registers;
    Split(value, 2, order, registers);
    first = registers[0];
    second = registers[1];
}

std::vector<ShownValue> ShowValues(const std::vector<uint16_t>& elements, ValueFormat format, WordOrder order)
{
    std::vector<ShownValue> out;
    if (format == ValueFormat::String) {
        // A string gives exactly one value, even from no registers, which show as an empty quoted
        // text.
        out.push_back(Text(elements, order));
        return out;
    }
    auto n = static_cast<std::size_t>(RegistersPerValue(format));
    if (n == 1) {
        for (uint16_t v : elements) {
            out.push_back(One(v, format));
        }
        return out;
    }
    std::size_t i = 0;
    // Adding to i keeps the unsigned test right when there are fewer than n elements. Five
    // registers as float give values at 0 and 2, and register 4 is left to the next loop.
    for (; i + n <= elements.size(); i += n) {
        out.push_back(Wide(Join(&elements[i], static_cast<int32_t>(n), order), format));
    }
    for (; i < elements.size(); ++i) {
        out.push_back(One(elements[i], ValueFormat::Unsigned));
    }
    return out;
}

// One-register formats and strings append and return inside the switch; the wide ones set `bits`
// and break to the Split at the end. `out` is touched only once the text has parsed, so a false
// result leaves it as it was.
bool EncodeValue(const std::string& text, ValueFormat format, WordOrder order, std::vector<uint16_t>& out)
{
    uint64_t bits = 0;
    int64_t n = 0;
    double real = 0;
    uint16_t v = 0;
    switch (format) {
    case ValueFormat::String:
        return EncodeString(text, order, out);
    case ValueFormat::Bcd:
        if (!ParseInteger(text, 0, 9999, n)) {
            return false;
        }
        // Each decimal digit gets four bits, so 1234 becomes 0x1234. The range check above keeps
        // the thousands digit within its four bits.
        out.push_back(static_cast<uint16_t>((n / 1000) << 12 | (n / 100 % 10) << 8 | (n / 10 % 10) << 4 | n % 10));
        return true;
    case ValueFormat::Binary:
        if (!ParseBinary(text, v)) {
            return false;
        }
        out.push_back(v);
        return true;
    case ValueFormat::U32:
        if (!ParseInteger(text, 0, 4294967295LL, n)) {
            return false;
        }
        bits = static_cast<uint64_t>(n);
        break;
    case ValueFormat::S32:
        if (!ParseInteger(text, -2147483648LL, 2147483647LL, n)) {
            return false;
        }
        // Going through uint32_t keeps the upper half zero: -1 becomes 0xFFFFFFFF.
        bits = static_cast<uint32_t>(n);
        break;
    case ValueFormat::U64:
        // Values above INT64_MAX do not fit the int64_t that ParseInteger fills, hence a parser of
        // its own.
        if (!ParseUnsigned64(text, bits)) {
            return false;
        }
        break;
    case ValueFormat::S64:
        if (!ParseInteger(text, INT64_MIN, INT64_MAX, n)) {
            return false;
        }
        bits = static_cast<uint64_t>(n);
        break;
    case ValueFormat::Float: {
        // The bound is the largest finite float; it is tested before the cast because converting a
        // double outside float's range is undefined.
        if (!ParseReal(text, real) || std::fabs(real) > 3.4028234663852886e38) {
            return false;
        }
        float f = static_cast<float>(real);
        uint32_t b = 0;
        std::memcpy(&b, &f, sizeof b);
        bits = b;
        break;
    }
    case ValueFormat::Double:
        if (!ParseReal(text, real)) {
            return false;
        }
        std::memcpy(&bits, &real, sizeof bits);
        break;
    // Unsigned, Hex and Signed differ only in how a read shows the register, so a write parses
    // them alike.
    default:
        if (!ParseValue(text, v)) {
            return false;
        }
        out.push_back(v);
        return true;
    }
    Split(bits, RegistersPerValue(format), order, out);
    return true;
}

} // namespace mbhost
