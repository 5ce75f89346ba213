#include "config/protocol.h"

#include <cstddef>

namespace mbhost {
namespace {

struct FamilyRow {
    const char* prefix;
    Family family;
};

// Tested in this order, as the driver tests them.
constexpr FamilyRow kFamilies[] = {
    {"Haiwell", Family::Haiwell},   {"TianHong", Family::TianHong},
    {"Modicon", Family::Modicon},   {"MIKOM", Family::Mikom},
    {"ModBus RTU Slave(ETH)", Family::Ethernet},
};

constexpr const char* kOneBased[] = {
    "ModBus RTU Slave(All Fuction OneBaseAddress)",
    "Velto ModBus RTU Slave(All Fuction OneBaseAddress)",
};

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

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

} // namespace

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
