#include "config/format.h"

#include "config/numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mbhost {
namespace {

struct FormatRow {
    ValueFormat format;
    const char* name;
};

constexpr FormatRow kFormats[] = {
    {ValueFormat::Unsigned, "unsigned"}, {ValueFormat::Hex, "hex"}, {ValueFormat::Signed, "signed"},
    {ValueFormat::U32, "u32"},           {ValueFormat::S32, "s32"}, {ValueFormat::Float, "float"},
};

// The letters of each order as they stand on the wire: first register high
// byte, its low byte, second register high byte, its low byte.
struct OrderRow {
    WordOrder order;
    const char* letters;
};

constexpr OrderRow kOrders[] = {
    {WordOrder::ABCD, "ABCD"},
    {WordOrder::CDAB, "CDAB"},
    {WordOrder::BADC, "BADC"},
    {WordOrder::DCBA, "DCBA"},
};

const char* Letters(WordOrder order)
{
    for (const OrderRow& row : kOrders) {
        if (row.order == order) {
            return row.letters;
        }
    }
    return "ABCD";
}

// Where the byte of letter L sits in the value: A the most significant.
int ShiftOf(char letter)
{
    return 8 * (3 - (letter - 'A'));
}

// The shortest text that reads back as the same float.
std::string FloatText(float f)
{
    if (std::isnan(f)) {
        return "nan";
    }
    if (std::isinf(f)) {
        return f < 0 ? "-inf" : "inf";
    }
    char buf[48];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(f));
        if (std::strtof(buf, nullptr) == f) {
            break;
        }
    }
    return buf;
}

ShownValue One(uint16_t v, ValueFormat format)
{
    char buf[16];
    switch (format) {
    case ValueFormat::Hex:
        std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(v));
        return {buf, std::string("\"") + buf + "\""};
    case ValueFormat::Signed: {
        std::string text = std::to_string(static_cast<int16_t>(v));
        return {text, text};
    }
    default: {
        std::string text = std::to_string(v);
        return {text, text};
    }
    }
}

ShownValue Pair(uint32_t v, ValueFormat format)
{
    if (format == ValueFormat::Float) {
        float f = 0;
        std::memcpy(&f, &v, sizeof f);
        std::string text = FloatText(f);
        return {text, std::isfinite(f) ? text : "null"};
    }
    std::string text = format == ValueFormat::S32 ? std::to_string(static_cast<int32_t>(v)) : std::to_string(v);
    return {text, text};
}

} // namespace

bool ParseValueFormat(const std::string& text, ValueFormat& out)
{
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
    for (const FormatRow& row : kFormats) {
        if (row.format == format) {
            return row.name;
        }
    }
    return "unsigned";
}

int32_t RegistersPerValue(ValueFormat format)
{
    return format == ValueFormat::U32 || format == ValueFormat::S32 || format == ValueFormat::Float ? 2 : 1;
}

uint32_t JoinRegisters(uint16_t first, uint16_t second, WordOrder order)
{
    const char* letters = Letters(order);
    const uint8_t wire[4] = {static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first),
                             static_cast<uint8_t>(second >> 8), static_cast<uint8_t>(second)};
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= uint32_t{wire[i]} << ShiftOf(letters[i]);
    }
    return value;
}

void SplitRegisters(uint32_t value, WordOrder order, uint16_t& first, uint16_t& second)
{
    const char* letters = Letters(order);
    uint8_t wire[4];
    for (int i = 0; i < 4; ++i) {
        wire[i] = static_cast<uint8_t>(value >> ShiftOf(letters[i]));
    }
    first = static_cast<uint16_t>(wire[0] << 8 | wire[1]);
    second = static_cast<uint16_t>(wire[2] << 8 | wire[3]);
}

std::vector<ShownValue> ShowValues(const std::vector<uint16_t>& elements, ValueFormat format, WordOrder order)
{
    std::vector<ShownValue> out;
    if (RegistersPerValue(format) == 1) {
        for (uint16_t v : elements) {
            out.push_back(One(v, format));
        }
        return out;
    }
    std::size_t i = 0;
    for (; i + 1 < elements.size(); i += 2) {
        out.push_back(Pair(JoinRegisters(elements[i], elements[i + 1], order), format));
    }
    if (i < elements.size()) {
        out.push_back(One(elements[i], ValueFormat::Unsigned));
    }
    return out;
}

bool EncodeValue(const std::string& text, ValueFormat format, WordOrder order, std::vector<uint16_t>& out)
{
    uint32_t bits = 0;
    int64_t n = 0;
    double real = 0;
    switch (format) {
    case ValueFormat::U32:
        if (!ParseInteger(text, 0, 4294967295LL, n)) {
            return false;
        }
        bits = static_cast<uint32_t>(n);
        break;
    case ValueFormat::S32:
        if (!ParseInteger(text, -2147483648LL, 2147483647LL, n)) {
            return false;
        }
        bits = static_cast<uint32_t>(n);
        break;
    case ValueFormat::Float: {
        if (!ParseReal(text, real) || std::fabs(real) > 3.4028234663852886e38) {
            return false;
        }
        float f = static_cast<float>(real);
        std::memcpy(&bits, &f, sizeof bits);
        break;
    }
    default: {
        uint16_t v = 0;
        if (!ParseValue(text, v)) {
            return false;
        }
        out.push_back(v);
        return true;
    }
    }
    uint16_t first = 0;
    uint16_t second = 0;
    SplitRegisters(bits, order, first, second);
    out.push_back(first);
    out.push_back(second);
    return true;
}

} // namespace mbhost
