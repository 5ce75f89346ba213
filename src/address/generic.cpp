#include "address/generic.h"

#include "address/tag_fields.h"
#include "host/packed_address.h"
#include "host/protocol_name.h"

#include <string>

namespace {

struct RegisterName {
    const char* text; // matched as a prefix of the tag's name, case-sensitively
    uint8_t area;
};

// Tested in this order; a text that begins with another entry's text comes
// before it ("UDCD" before "UDC").
constexpr RegisterName kRegisterNames[] = {
    {"W5", AREA_COILS_5},        {"W6", AREA_HOLDING_REGS_6}, {"W15", AREA_COILS_F15},   {"W16", AREA_HOLDING_REGS_G16},
    {"4BIT", AREA_HOLDING_REGS}, {"Lamp", AREA_LAMP},         {"ReLamp", AREA_RELAMP},   {"Ctrl", AREA_CTRL},
    {"RsIt", AREA_RSIT},         {"ReadLen", AREA_READLEN},   {"IoDelay", AREA_IODELAY}, {"UDCD", AREA_UDCD},
    {"UDC", AREA_UDC},           {"ErrCnt", AREA_ERRCNT},     {"SCtrl", AREA_SCTRL},     {"RsCnt", AREA_RSCNT},
    {"BitWr", AREA_BITWR},       {"StTx", AREA_STTX},         {"StFail", AREA_STFAIL},   {"StLastMs", AREA_STLASTMS},
    {"Echo", AREA_ECHO},         {"LinkCnt", AREA_LINKCNT},
};

// Under these protocol names the user counts from 1 (compared as prefixes, any case).
constexpr const char* kOneBasedProtocols[] = {
    "ModBus RTU Slave(All Fuction OneBaseAddress)",
    "Velto ModBus RTU Slave(All Fuction OneBaseAddress)",
};

constexpr bool EntriesFitTheField()
{
    for (const RegisterName& entry : kRegisterNames) {
        if (std::char_traits<char>::length(entry.text) > TAG_NAME_SIZE) {
            return false;
        }
    }
    return true;
}
static_assert(EntriesFitTheField(), "a prefix test must stay inside the 8-byte name");

// Byte by byte rather than memcmp, whose interceptor and hook in the fuzzing
// build cost more than the comparison on every refused entry.
bool StartsWith(const char (&name)[TAG_NAME_SIZE], const char* text)
{
    for (uint32_t i = 0; text[i] != '\0'; ++i) {
        if (name[i] != text[i]) {
            return false;
        }
    }
    return true;
}

// An unknown name passes its first byte on as the area code: "0", "3", "X".
uint8_t AreaOf(const char (&name)[TAG_NAME_SIZE])
{
    for (const RegisterName& entry : kRegisterNames) {
        if (StartsWith(name, entry.text)) {
            return entry.area;
        }
    }
    return static_cast<uint8_t>(name[0]);
}

bool IsOneBased(const DriverRecord& record)
{
    for (const char* protocol : kOneBasedProtocols) {
        if (ProtocolName_StartsWith(&record, protocol)) {
            return true;
        }
    }
    return false;
}

} // namespace

uint64_t MBRTU_CALL Addr_ParseGeneric(DriverRecord* record, TagAddress* tag)
{
    if (record == nullptr || tag == nullptr || !Tag_HasNameAndNumber(*tag)) {
        return PACKED_ADDRESS_INVALID;
    }
    const uint8_t area = AreaOf(tag->RegName);
    // A second name makes the tag word access; its text plays no part.
    const uint8_t dataType = TagName_IsAbsent(tag->SecondName) ? tag->DataType : uint8_t{DATA_TYPE_WORD};
    if (!IsAcceptedDataType(dataType)) {
        return PACKED_ADDRESS_INVALID;
    }
    uint8_t station = 0;
    if (!Tag_ChooseStation(*record, *tag, &station)) {
        return PACKED_ADDRESS_INVALID;
    }
    uint32_t address = tag->Number;
    // The station fault bits keep their number: station 0 is their first element.
    if (area != AREA_STATION_BITS && IsOneBased(*record)) {
        if (address == 0) {
            return PACKED_ADDRESS_INVALID; // would wrap to before the first element
        }
        --address;
    }
    return PackedAddress_Make(station, dataType, area, tag->Bit, address);
}
