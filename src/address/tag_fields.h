// Reading the host's TagAddress the same way in every parser.
#ifndef MBRTU_ADDRESS_TAG_FIELDS_H
#define MBRTU_ADDRESS_TAG_FIELDS_H

#include "mbrtu/host_abi.h"

#include <cstdint>

// A register name copied out of its 8-byte field: always NUL-terminated, so
// an eight-character name without terminator is read no further.
struct TagName {
    char text[TAG_NAME_SIZE + 1];
    uint32_t length; // bytes before the first NUL, at most 8
};

// Absent: both 32-bit halves of the field are all ones.
bool TagName_IsAbsent(const char (&name)[TAG_NAME_SIZE]);
TagName TagName_Copy(const char (&name)[TAG_NAME_SIZE]);
bool TagName_Equals(const TagName& name, const char* literal);
void TagName_MarkAbsent(char (&name)[TAG_NAME_SIZE]);

// Every parser refuses a tag without a register name or a number.
bool Tag_HasNameAndNumber(const TagAddress& tag);

// The station rule of all parsers: the tag's own station if 1-254, else the
// record's default station; false when that is 256 or more.
bool Tag_ChooseStation(const DriverRecord& record, const TagAddress& tag, uint8_t* station);

#endif
