#include "config/protocol.h"

#include <algorithm>
#include <cstddef>

namespace mbhost {
namespace {

struct FamilyRow {
    const char* prefix;
    Family family;
};

// Tested in this order, as the driver tests them.
constexpr FamilyRow kFamilies[] = {
    {"Haiwell", Family::Haiwell},
    {"TianHong", Family::TianHong},
    {"Modicon", Family::Modicon},
    {"MIKOM", Family::Mikom},
    {"ModBus RTU Slave(ETH)", Family::Ethernet},
};

constexpr const char* kOneBased[] = {
    "ModBus RTU Slave(All Fuction OneBaseAddress)",
    "Velto ModBus RTU Slave(All Fuction OneBaseAddress)",
};

char Fold(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool StartsWithFolded(const std::string& text, const char* prefix)
{
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= text.size() || Fold(text[i]) != Fold(prefix[i])) {
            return false;
        }
    }
    return true;
}

// The plain name names no variant, so only it must be written whole.
constexpr const char* kPlain = "ModBus RTU Slave";

std::string Folded(const std::string& text)
{
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(), Fold);
    return out;
}

// Edits (insert, delete, change one character) between two texts.
std::size_t Distance(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Short names as a site types them, each for one name the driver knows.
struct ShortName {
    const char* name;
    const char* full;
};

constexpr ShortName kShortNames[] = {
    {"plain", "ModBus RTU Slave"},
    {"onebased", "ModBus RTU Slave(All Fuction OneBaseAddress)"},
    {"velto", "Velto ModBus RTU Slave(All Fuction OneBaseAddress)"},
    {"haiwell", "Haiwell"},
    {"tianhong", "TianHong"},
    {"modicon", "Modicon"},
    {"mikom", "MIKOM"},
    {"eth", "ModBus RTU Slave(ETH)"},
};

} // namespace

std::string FullProtocolName(const std::string& protocol)
{
    for (const ShortName& row : kShortNames) {
        if (Folded(protocol) == Folded(row.name)) {
            return row.full;
        }
    }
    return protocol;
}

std::string ShortProtocolName(const std::string& full)
{
    for (const ShortName& row : kShortNames) {
        if (full == row.full) {
            return row.name;
        }
    }
    return {};
}

const std::vector<std::string>& KnownProtocols()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all{kPlain};
        for (const char* name : kOneBased) {
            all.emplace_back(name);
        }
        for (const FamilyRow& row : kFamilies) {
            all.emplace_back(row.prefix);
        }
        return all;
    }();
    return names;
}

bool CheckProtocol(const std::string& given, std::string& error)
{
    std::string protocol = FullProtocolName(given);
    if (Folded(protocol) == Folded(kPlain)) {
        return true;
    }
    // Every other known name is a prefix the driver tests; a model may follow.
    for (const std::string& name : KnownProtocols()) {
        if (name != kPlain && StartsWithFolded(protocol, name.c_str())) {
            return true;
        }
    }
    const std::string* nearest = nullptr;
    std::size_t best = 0;
    for (const std::string& name : KnownProtocols()) {
        std::size_t d = Distance(Folded(protocol), Folded(name));
        if (nearest == nullptr || d < best) {
            nearest = &name;
            best = d;
        }
    }
    error = "unknown protocol '" + protocol + "': did you mean '" + *nearest +
            "'? (--list-protocols lists every name, and its short name)";
    return false;
}

Family FamilyOf(const std::string& protocol)
{
    for (const FamilyRow& row : kFamilies) {
        if (StartsWithFolded(protocol, row.prefix)) {
            return row.family;
        }
    }
    return Family::Generic;
}

bool IsOneBased(const std::string& protocol)
{
    for (const char* name : kOneBased) {
        if (StartsWithFolded(protocol, name)) {
            return true;
        }
    }
    return false;
}

} // namespace mbhost
