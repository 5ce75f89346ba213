#include "address/register_map.h"

#include "address/tag_fields.h"
#include "host/packed_address.h"

namespace {

const MapRow* FindRow(const RegisterMap& map, const TagName& name, uint8_t dataType)
{
    for (uint32_t i = 0; i < map.count; ++i) {
        const MapRow& row = map.rows[i];
        if (TagName_Equals(name, row.name) && (row.dataType == kAnyDataType || row.dataType == dataType)) {
            return &row;
        }
    }
    return nullptr;
}

// Digits 8 and 9 are not refused: they count at their face value.
uint32_t OctalDigitsValue(uint32_t number)
{
    uint32_t value = 0;
    uint32_t weight = 1;
    while (number != 0) {
        value += (number % 10) * weight;
        number /= 10;
        weight *= 8;
    }
    return value;
}

} // namespace

uint64_t RegisterMap_Parse(const RegisterMap& map, const DriverRecord* record, const TagAddress* tag)
{
    if (record == nullptr || tag == nullptr || !Tag_HasNameAndNumber(*tag)) {
        return PACKED_ADDRESS_INVALID;
    }
    const MapRow* row = FindRow(map, TagName_Copy(tag->RegName), tag->DataType);
    if (row == nullptr || !IsAcceptedDataType(tag->DataType)) {
        return PACKED_ADDRESS_INVALID;
    }
    uint8_t station = 0;
    if (!Tag_ChooseStation(*record, *tag, &station)) {
        return PACKED_ADDRESS_INVALID;
    }
    const uint32_t number = row->form == NumberForm::OctalDigits ? OctalDigitsValue(tag->Number) : tag->Number;
    return PackedAddress_Make(station, tag->DataType, row->area, PACKED_BIT_NONE, number + row->offset);
}
