// The compact tag form of the command line and project files:
//
//   [STATION@]NAME:NUMBER[.BIT][/TYPE][#SECOND]
//
// mapped field by field onto the host's TagAddress. NAME and SECOND are 1 to 8
// bytes (\xHH writes any byte but NUL, e.g. \xFF for the station fault
// bits); STATION 1-254 (absent = 0, the link's default station: the driver
// reads 0 and 255 so, which is why neither may be written); NUMBER decimal below
// 4294967295; BIT 0-15 (absent = 255, none); TYPE one of X W D B. Without
// TYPE a tag naming a bit area of the link's address vocabulary is 'X', any
// other 'W' (DefaultDataType).
#pragma once

#include "config/protocol.h"

#include <mbrtu/host_abi.h>

#include <cstdint>
#include <string>

namespace mbhost {

struct TagFields {
    uint8_t station = 0;
    std::string name;
    uint32_t number = 0;
    uint8_t bit = PACKED_BIT_NONE;
    char type = 0;      // 0: by the name
    std::string second; // empty: absent
};

// false with a message naming the fault.
bool ParseTag(const std::string& text, TagFields& out, std::string& error);

char DefaultDataType(const std::string& name, Family family);

// Host-private bytes are zero; an absent second name is all 0xFF.
TagAddress ToTagAddress(const TagFields& fields, Family family);

} // namespace mbhost
