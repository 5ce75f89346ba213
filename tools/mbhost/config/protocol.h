// What the host knows about a protocol name: which address vocabulary the
// driver will apply (for the default data type of a tag), whether the driver
// connects the TCP link itself, and whether tag numbers are one-based.
#pragma once

#include <string>
#include <vector>

namespace mbhost {

enum class Family {
    Generic,
    Haiwell,
    Mikom,
    TianHong,
    Modicon,
    Ethernet
};

// Prefix match with the letters A to Z folded, as the driver compares.
Family FamilyOf(const std::string& protocol);
bool IsOneBased(const std::string& protocol);

// Every protocol name the driver knows, spelled as the host offers them.
const std::vector<std::string>& KnownProtocols();

// A short name (plain, onebased, velto, haiwell, tianhong, modicon, mikom,
// eth; letters A to Z folded) as the name the driver knows; any other name
// as it is. The driver is always given the full name.
std::string FullProtocolName(const std::string& protocol);
// The short name of a name of KnownProtocols(), or empty.
std::string ShortProtocolName(const std::string& full);

// true for a known name (letters A to Z folded, as the driver compares), a
// short name, or a variant's name followed by a model ("Modicon M340"). The driver takes any
// other name for plain Modbus, so a typo would pass silently: false with a
// message that suggests the nearest known name.
bool CheckProtocol(const std::string& protocol, std::string& error);

} // namespace mbhost
