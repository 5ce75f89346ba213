#include "address/modicon.h"

#include "address/tag_fields.h"
#include "host/packed_address.h"

namespace {

// How a row turns the tag's number, bit and data type into the packed fields.
enum class ModiconForm : uint8_t {
    Plain,      // number, the tag's bit and data type
    DoubleWord, // number x 2
    BitOfByte,  // the single bit number x 8 + bit; bit data
    ByteOfWord, // byte number inside the word area: byte 2k+1 is the high byte of word k
};

struct ModiconRow {
    const char* name; // matched exactly, case-sensitively
    uint8_t area;
    ModiconForm form;
};

constexpr ModiconRow kModiconRows[] = {
    {"IX", AREA_INPUTS, ModiconForm::BitOfByte},        {"QX", AREA_COILS_F15, ModiconForm::BitOfByte},
    {"MW", AREA_HOLDING_REGS, ModiconForm::Plain},      {"MD", AREA_HOLDING_REGS, ModiconForm::DoubleWord},
    {"MX", AREA_HOLDING_REGS, ModiconForm::ByteOfWord}, {"LAMP", AREA_STATION_BITS, ModiconForm::Plain},
};

// Any other name parses to area 0, which every request refuses.
constexpr ModiconRow kUnknownName = {"", 0, ModiconForm::Plain};

const ModiconRow& FindRow(const TagName& name)
{
    for (const ModiconRow& row : kModiconRows) {
        if (TagName_Equals(name, row.name)) {
            return row;
        }
    }
    return kUnknownName;
}

struct Fields {
    uint8_t dataType;
    uint8_t bit;
    uint32_t address;
};

Fields Apply(ModiconForm form, const TagAddress& tag)
{
    const uint32_t number = tag.Number;
    switch (form) {
    case ModiconForm::DoubleWord:
        return {tag.DataType, tag.Bit, number * 2};
    case ModiconForm::BitOfByte:
        return {DATA_TYPE_BITS, PACKED_BIT_NONE, number * 8 + tag.Bit};
    case ModiconForm::ByteOfWord:
        return {DATA_TYPE_WORD, static_cast<uint8_t>(tag.Bit + 8 * (number % 2)), number / 2};
    case ModiconForm::Plain:
        break;
    }
    return {tag.DataType, tag.Bit, number};
}

} // namespace

uint64_t MBRTU_CALL Addr_ParseModicon(DriverRecord* record, TagAddress* tag)
{
    if (record == nullptr || tag == nullptr || !Tag_HasNameAndNumber(*tag) || !IsAcceptedDataType(tag->DataType)) {
        return PACKED_ADDRESS_INVALID;
    }
    uint8_t station = 0;
    if (!Tag_ChooseStation(*record, *tag, &station)) {
        return PACKED_ADDRESS_INVALID;
    }
    const ModiconRow& row = FindRow(TagName_Copy(tag->RegName));
    const Fields f = Apply(row.form, *tag);
    return PackedAddress_Make(station, f.dataType, row.area, f.bit, f.address);
}
