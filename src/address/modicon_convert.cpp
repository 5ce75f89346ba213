// PLC_ConvertRead and PLC_ConvertWrite: the host's values and the device's
// registers, by what PLC_PrepareAddress recorded in the context.
#include "address/modicon.h"

#include "host/packed_address.h"
#include "packing/packing.h"

#include <cstring>

namespace {

enum class Conversion : uint8_t {
    None,
    Copy,
    Bits
};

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
uint32_t FirstRegister(const ConvertContext& context)
{
    return context.BitOffset / 16;
}
int32_t StartBit(const ConvertContext& context)
{
    return static_cast<int32_t>(context.BitOffset % 16);
}

} // namespace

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
