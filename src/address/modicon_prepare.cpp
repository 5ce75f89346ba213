// PLC_PrepareAddress: a tag with a second name becomes word access to it.
#include "address/modicon.h"

#include "address/tag_fields.h"
#include "host/packed_address.h"

#include <cstring>

namespace {

// Word count of a bit run from `bit` on: t / 16 toward zero, plus 1 for a
// partly used last register. Wide arithmetic: the host's bit count is unchecked.
int32_t WordsHolding(uint8_t bit, int32_t bitCount)
{
    const int64_t t = static_cast<int64_t>(bit) + bitCount;
    return static_cast<int32_t>(t / 16 + (t % 16 != 0 ? 1 : 0));
}

} // namespace

int32_t MBRTU_CALL PLC_PrepareAddress(TagAddress* tag, int32_t bitCount, int32_t /*reserved*/, ConvertContext* context)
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
