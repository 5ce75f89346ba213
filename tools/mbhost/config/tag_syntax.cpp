#include "config/tag_syntax.h"

#include <cstring>

namespace mbhost {
namespace {

constexpr std::size_t kMaxName = TAG_NAME_SIZE;

bool ParseUnsigned(const std::string& text, uint64_t limit, uint64_t& value)
{
    if (text.empty() || text.size() > 10) {
        return false;
    }
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value <= limit;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Register names are raw bytes; \xHH spells the ones a shell cannot.
bool ParseName(const std::string& text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            if (text.size() - i < 4 || text[i + 1] != 'x') {
                return false;
            }
            int hi = HexDigit(text[i + 2]);
            int lo = HexDigit(text[i + 3]);
            if (hi < 0 || lo < 0) {
                return false;
            }
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return !out.empty() && out.size() <= kMaxName;
}

// A NUL ends the 8 bytes of a name, so the driver would see a shorter one.
bool HoldsNul(const std::string& name)
{
    return name.find('\0') != std::string::npos;
}

struct ModiconArea {
    char digit; // the first of a Modicon-style register number
    const char* name;
};

constexpr ModiconArea kModiconAreas[] = {{'0', "0"}, {'1', "1"}, {'3', "3"}, {'4', "4"}};

// A Modicon-style number (40001, 400001: the area's digit, then a number
// counted from 1) in mbhost's form, or empty.
std::string ModiconHint(const std::string& text)
{
    std::string number = text.substr(text.find('@') == std::string::npos ? 0 : text.find('@') + 1);
    if ((number.size() != 5 && number.size() != 6) || number.find_first_not_of("0123456789") != std::string::npos) {
        return {};
    }
    for (const ModiconArea& area : kModiconAreas) {
        uint64_t n = 0;
        if (number[0] == area.digit && ParseUnsigned(number.substr(1), 99999, n) && n >= 1) {
            std::string station = text.substr(0, text.size() - number.size());
            return "; " + number + " in Modicon numbering is " + station + area.name + ":" + std::to_string(n - 1) +
                   " (" + station + area.name + ":" + std::to_string(n) + " under a one-based protocol name)";
        }
    }
    return {};
}

struct BitName {
    const char* text;
    bool prefix; // the generic parser matches by prefix, the PLC maps exactly
};

struct FamilyBitNames {
    Family family;
    const BitName* names;
    std::size_t count;
};

// Names whose area holds bits, per address vocabulary.
constexpr BitName kGenericBits[] = {{"W5", true}, {"W15", true}, {"0", true},   {"1", true},
                                    {"5", true},  {"F", true},   {"\xFF", true}};
constexpr BitName kHaiwellBits[] = {{"X", false}, {"Y", false}, {"M", false},
                                    {"T", false}, {"C", false}, {"SM", false}};
constexpr BitName kMikomBits[] = {{"X", false}, {"Y", false}, {"M", false}, {"S", false},
                                  {"T", false}, {"C", false}, {"SM", false}};
constexpr BitName kModiconBits[] = {{"IX", false}, {"QX", false}, {"MX", false}, {"LAMP", false}};

template <std::size_t N> constexpr FamilyBitNames Row(Family f, const BitName (&names)[N])
{
    return {f, names, N};
}

constexpr FamilyBitNames kBitNames[] = {
    Row(Family::Generic, kGenericBits), Row(Family::TianHong, kGenericBits), Row(Family::Ethernet, kGenericBits),
    Row(Family::Haiwell, kHaiwellBits), Row(Family::Mikom, kMikomBits),      Row(Family::Modicon, kModiconBits),
};

bool Matches(const std::string& name, const BitName& row)
{
    std::size_t len = std::strlen(row.text);
    return row.prefix ? name.compare(0, len, row.text) == 0 : name == row.text;
}

void PutName(char (&field)[TAG_NAME_SIZE], const std::string& name)
{
    if (name.empty()) {
        std::memset(field, 0xFF, sizeof field);
        return;
    }
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), name.size() < sizeof field ? name.size() : sizeof field);
}

} // namespace

bool ParseTag(const std::string& text, TagFields& out, std::string& error)
{
    out = TagFields{};
    auto fail = [&](const std::string& why) {
        error = "bad tag '" + text + "': " + why + " (form: [STATION@]NAME:NUMBER[.BIT][/TYPE][#SECOND])";
        return false;
    };

    std::string rest = text;
    std::size_t hash = rest.find('#');
    if (hash != std::string::npos) {
        if (!ParseName(rest.substr(hash + 1), out.second)) {
            return fail("second name must be 1 to 8 bytes");
        }
        rest.resize(hash);
    }
    std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos) {
        return fail("no ':' before the number" + ModiconHint(rest));
    }
    std::string head = rest.substr(0, colon);
    std::string tail = rest.substr(colon + 1);

    std::size_t at = head.find('@');
    if (at != std::string::npos) {
        uint64_t station = 0;
        if (!ParseUnsigned(head.substr(0, at), 255, station)) {
            return fail("station must be 1 to 254");
        }
        // The driver takes either for the link's default station, while the
        // default station 0 (--station 0) is the broadcast: one meaning each.
        if (station == 0 || station == 255) {
            return fail("station " + std::to_string(station) +
                        "@ is the link's default station to the driver, not a station of its own: leave it out "
                        "(to broadcast, give --station 0, or station = 0 in a project's link)");
        }
        out.station = static_cast<uint8_t>(station);
        head.erase(0, at + 1);
    }
    if (head.find('@') != std::string::npos) {
        return fail("one station only");
    }
    if (!ParseName(head, out.name)) {
        return fail("register name must be 1 to 8 bytes");
    }
    if (HoldsNul(out.name) || HoldsNul(out.second)) {
        return fail("a name holds a NUL byte, which would end it early");
    }

    std::size_t slash = tail.find('/');
    if (slash != std::string::npos) {
        std::string type = tail.substr(slash + 1);
        char t = type.size() == 1 ? type[0] : 0;
        if (t >= 'a' && t <= 'z') {
            t = static_cast<char>(t - 'a' + 'A');
        }
        if (t != 'X' && t != 'W' && t != 'D' && t != 'B') {
            return fail("type must be X, W, D or B");
        }
        out.type = t;
        tail.resize(slash);
    }
    std::size_t dot = tail.find('.');
    if (dot != std::string::npos) {
        uint64_t bit = 0;
        // A register has 16 bits; the driver reads a higher bit number as
        // the whole register.
        if (!ParseUnsigned(tail.substr(dot + 1), 15, bit)) {
            return fail("bit must be 0 to 15");
        }
        out.bit = static_cast<uint8_t>(bit);
        tail.resize(dot);
    }
    uint64_t number = 0;
    if (!ParseUnsigned(tail, TAG_NUMBER_ABSENT - 1u, number)) {
        return fail("number must be decimal, 0 to 4294967294");
    }
    out.number = static_cast<uint32_t>(number);
    return true;
}

char DefaultDataType(const std::string& name, Family family)
{
    for (const FamilyBitNames& f : kBitNames) {
        if (f.family != family) {
            continue;
        }
        for (std::size_t i = 0; i < f.count; ++i) {
            if (Matches(name, f.names[i])) {
                return DATA_TYPE_BITS;
            }
        }
    }
    return DATA_TYPE_WORD;
}

TagAddress ToTagAddress(const TagFields& fields, Family family)
{
    TagAddress tag{};
    tag.DataType = static_cast<uint8_t>(fields.type != 0 ? fields.type : DefaultDataType(fields.name, family));
    tag.Station = fields.station;
    tag.Bit = fields.bit;
    tag.Number = fields.number;
    PutName(tag.RegName, fields.name);
    PutName(tag.SecondName, fields.second);
    return tag;
}

} // namespace mbhost
