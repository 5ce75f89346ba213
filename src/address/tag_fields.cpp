#include "address/tag_fields.h"

#include <cstring>

bool TagName_IsAbsent(const char (&name)[TAG_NAME_SIZE])
{
    uint32_t halves[2];
    std::memcpy(halves, name, sizeof(halves));
    return halves[0] == 0xFFFFFFFFu && halves[1] == 0xFFFFFFFFu;
}

TagName TagName_Copy(const char (&name)[TAG_NAME_SIZE])
{
    TagName copy{};
    std::memcpy(copy.text, name, TAG_NAME_SIZE);
    while (copy.length < TAG_NAME_SIZE && copy.text[copy.length] != '\0') {
        ++copy.length;
    }
    return copy;
}

// strcmp's "equal" without the library call, whose interceptor and hook in
// the fuzzing build cost more than these few bytes. A shorter literal ends at
// a NUL that differs from the name's next byte; a longer one has no NUL where
// the name ends.
bool TagName_Equals(const TagName& name, const char* literal)
{
    uint32_t i = 0;
    for (; i < name.length; ++i) {
        if (literal[i] != name.text[i]) {
            return false;
        }
    }
    return literal[i] == '\0';
}

void TagName_MarkAbsent(char (&name)[TAG_NAME_SIZE])
{
    std::memset(name, 0xFF, TAG_NAME_SIZE);
}

bool Tag_HasNameAndNumber(const TagAddress& tag)
{
    return !TagName_IsAbsent(tag.RegName) && tag.Number != TAG_NUMBER_ABSENT;
}

bool Tag_ChooseStation(const DriverRecord& record, const TagAddress& tag, uint8_t* station)
{
    const uint32_t chosen = (tag.Station >= 1 && tag.Station <= 254) ? tag.Station : record.DefaultStation;
    if (chosen > 255) {
        return false;
    }
    *station = static_cast<uint8_t>(chosen);
    return true;
}
