// Word data on the bit areas '0' and '1': host word k holds the 16 bits from
// bit address 16 x (address + k), bit j of the word being bit 16 x address + 16k + j.
#include "tianhong/words.h"

#include "modbus/read_requests.h"
#include "modbus/write_requests.h"
#include "packing/packing.h"

namespace {

constexpr int32_t kWorkBufferElements = 2040; // one element per bit
constexpr int32_t kBitsPerWord = 16;
// 127 words (2032 bits): the most one request and the work buffer hold.
constexpr int32_t kMaxWordsPerRequest = kWorkBufferElements / kBitsPerWord;

bool FitsWorkBuffer(int32_t words)
{
    return words >= 1 && words <= kMaxWordsPerRequest;
}

PackedAddress BitsAt(const PackedAddress& address)
{
    PackedAddress bits = address;
    bits.DataType = DATA_TYPE_BITS;
    bits.Address = address.Address * kBitsPerWord;
    return bits;
}

} // namespace

int32_t TH_ReadWords(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count)
{
    if (!FitsWorkBuffer(count)) {
        return 0;
    }
    uint16_t work[kWorkBufferElements] = {};
    const int32_t bits = count * kBitsPerWord;
    if (MB_ReadBits(record, BitsAt(address), work, bits) == 0) {
        return 0; // the host's words stay as they were
    }
    return Bits_ToWords(work, values, bits, 0);
}

int32_t TH_WriteWords(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count)
{
    if (!FitsWorkBuffer(count)) {
        return 0;
    }
    uint16_t work[kWorkBufferElements] = {};
    const int32_t bits = count * kBitsPerWord;
    Bits_FromWords(values, work, bits, 0);
    return MB_WriteCoils(record, BitsAt(address), work, bits);
}
