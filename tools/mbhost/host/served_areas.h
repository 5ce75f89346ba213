// Which packed addresses the driver serves, and in which direction: the
// area codes each variant defines, and whether an area takes bit data ('X')
// or word data for a read and for a write. The host checks a tag here before
// anything is sent, so that a chain of commands is refused whole instead of
// failing halfway (tests/mbhost/protocol_agreement.cpp holds the table
// against the driver's own).
#pragma once

#include "config/protocol.h"

#include <cstdint>
#include <string>

namespace mbhost {

// The register area a packed address names, in words ("holding registers");
// empty for an area code `family` does not define.
std::string AreaName(Family family, uint8_t area);

// Empty when the driver of `family` serves `packed` in that direction; else
// why not, to follow "tag 'T' ...".
std::string Unserved(Family family, uint64_t packed, bool write);

} // namespace mbhost
