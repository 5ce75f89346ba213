#include "address/modicon.h"

#include "address/tag_fields.h"
#include "host/packed_address.h"
#include "modbus/packing.h"

#include <cstring>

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
    {"IX", AREA_INPUTS, ModiconForm::BitOfByte},
    {"QX", AREA_COILS_F15, ModiconForm::BitOfByte},
    {"MW", AREA_HOLDING_REGS, ModiconForm::Plain},
    {"MD", AREA_HOLDING_REGS, ModiconForm::DoubleWord},
    {"MX", AREA_HOLDING_REGS, ModiconForm::ByteOfWord},
    {"LAMP", AREA_STATION_BITS, ModiconForm::Plain},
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

enum class Conversion : uint8_t { None, Copy, Bits };

struct RewrittenRule {
    uint8_t dataType; // of the tag as it was before the rewrite
    Conversion read;
    Conversion write;
};

// For a rewritten tag; a data type without a row ('B' among them) converts
// nothing. A tag that was not rewritten copies for every accepted data type.
constexpr RewrittenRule kRewrittenRules[] = {
    {DATA_TYPE_DWORD, Conversion::Copy, Conversion::Copy},
    {DATA_TYPE_WORD, Conversion::Copy, Conversion::None},
    {DATA_TYPE_BITS, Conversion::Bits, Conversion::Bits},
};

Conversion ChooseConversion(const TagAddress& tag, const ConvertContext& context, bool reading)
{
    if (context.Rewritten == 0) {
        return IsAcceptedDataType(tag.DataType) ? Conversion::Copy : Conversion::None;
    }
    for (const RewrittenRule& rule : kRewrittenRules) {
        if (rule.dataType == tag.DataType) {
            return reading ? rule.read : rule.write;
        }
    }
    return Conversion::None;
}

void CopyValues(const uint16_t* source, uint16_t* destination, int32_t count)
{
    std::memmove(destination, source, static_cast<size_t>(count) * sizeof(uint16_t));
}

bool CanConvert(const TagAddress* tag, const uint16_t* source, const uint16_t* destination, int32_t count,
                const ConvertContext* context)
{
    return tag != nullptr && source != nullptr && destination != nullptr && context != nullptr && count > 0;
}

// The bit offset counts from bit 0 of the first register; an offset of 16 or
// more (a byte tag with a bit above 7) starts in a later register.
uint32_t FirstRegister(const ConvertContext& context) { return context.BitOffset / 16; }
int32_t StartBit(const ConvertContext& context) { return static_cast<int32_t>(context.BitOffset % 16); }

// Word count of a bit run from `bit` on: t / 16 toward zero, plus 1 for a
// partly used last register. Wide arithmetic: the host's bit count is unchecked.
int32_t WordsHolding(uint8_t bit, int32_t bitCount)
{
    const int64_t t = static_cast<int64_t>(bit) + bitCount;
    return static_cast<int32_t>(t / 16 + (t % 16 != 0 ? 1 : 0));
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

int32_t MBRTU_CALL PLC_PrepareAddress(TagAddress* tag, int32_t bitCount, int32_t /*reserved*/,
                                      ConvertContext* context)
{
    if (tag == nullptr || context == nullptr || !Tag_HasNameAndNumber(*tag)) {
        return 0;
    }
    if (TagName_IsAbsent(tag->SecondName)) {
        if (tag->DataType == DATA_TYPE_BITS) {
            tag->Number = tag->Number * 8 + tag->Bit; // a linear bit number; bit 8 marks it
            tag->Bit = 8;
        }
        context->Rewritten = 0;
        return 0;
    }
    std::memcpy(tag->RegName, tag->SecondName, TAG_NAME_SIZE);
    TagName_MarkAbsent(tag->SecondName);
    if (tag->DataType == DATA_TYPE_DWORD) {
        context->Odd = tag->Number % 2;
        tag->Number *= 2;
    } else if (tag->DataType == DATA_TYPE_BITS && tag->Bit != PACKED_BIT_NONE) {
        // From now on a run of registers, starting at the one that holds the first bit.
        context->Odd = tag->Number % 2;
        const uint8_t bit = static_cast<uint8_t>(tag->Bit + 8 * context->Odd);
        tag->Number /= 2;
        context->WordCount = WordsHolding(bit, bitCount);
        context->BitOffset = bit;
        tag->Bit = PACKED_BIT_NONE;
    }
    tag->DataType = DATA_TYPE_WORD;
    context->Rewritten = 1;
    return 0;
}

int32_t MBRTU_CALL PLC_ConvertRead(TagAddress* tag, uint16_t* source, uint16_t* destination, int32_t count,
                                   ConvertContext* context)
{
    if (!CanConvert(tag, source, destination, count, context)) {
        return 1;
    }
    switch (ChooseConversion(*tag, *context, true)) {
    case Conversion::Copy:
        CopyValues(source, destination, count);
        break;
    case Conversion::Bits:
        Bits_FromWords(source + FirstRegister(*context), destination, count, StartBit(*context));
        break;
    case Conversion::None:
        break;
    }
    return 1;
}

// For a rewritten bit tag the destination must already hold the registers'
// current contents: only the bits of the run change.
int32_t MBRTU_CALL PLC_ConvertWrite(TagAddress* tag, uint16_t* source, uint16_t* destination, int32_t count,
                                    ConvertContext* context)
{
    if (!CanConvert(tag, source, destination, count, context)) {
        return 1;
    }
    switch (ChooseConversion(*tag, *context, false)) {
    case Conversion::Copy:
        CopyValues(source, destination, count);
        break;
    case Conversion::Bits:
        Bits_ToWords(source, destination + FirstRegister(*context), count, StartBit(*context));
        break;
    case Conversion::None:
        break;
    }
    return 1;
}
