// What the host knows about a protocol name: which address vocabulary the
// driver will apply (for the default data type of a tag), whether the driver
// connects the TCP link itself, and whether tag numbers are one-based.
#pragma once

#include <string>

namespace mbhost {

enum class Family { Generic, Haiwell, Mikom, TianHong, Modicon, Ethernet };

// Prefix match with the letters A to Z folded, as the driver compares.
Family FamilyOf(const std::string& protocol);
bool IsOneBased(const std::string& protocol);

} // namespace mbhost
