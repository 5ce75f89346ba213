#include "host/protocol_name.h"

namespace {

char16_t FoldAsciiUpper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

} // namespace

bool ProtocolName_StartsWith(const DriverRecord* record, const char* literal)
{
    if (record == nullptr || literal == nullptr) {
        return false;
    }
    for (int i = 0; literal[i] != '\0'; ++i) {
        if (i >= PROTOCOL_NAME_UNITS) {
            return false;
        }
        const char16_t want = static_cast<char16_t>(static_cast<unsigned char>(literal[i]));
        if (FoldAsciiUpper(record->ProtocolName[i]) != FoldAsciiUpper(want)) {
            return false; // a NUL in the name ends the match here too
        }
    }
    return true;
}
