#include "supervision/chunk_size.h"

#include "modbus/request_limits.h"
#include "status_block/status_block.h"

namespace {

// The station's ReadLen is kept as the host wrote it (0 to 255); a request
// must never be empty nor outgrow the frame buffer, so it is clamped here.
int32_t RegisterLimit(const StatusBlock& block, uint8_t station)
{
    const int32_t readLen = block.ReadLen[station];
    if (readLen < 1) {
        return 1;
    }
    return readLen < kMaxRegsPerRequest ? readLen : kMaxRegsPerRequest;
}

int32_t ElementLimit(const DriverRecord* record, const PackedAddress& address)
{
    if (address.DataType == DATA_TYPE_BITS) {
        return kMaxBitsPerRequest;
    }
    const int32_t registers = RegisterLimit(*record->Status, address.Station);
    if (address.Area == AREA_REG_PAIRS) {
        // Whole 32-bit pairs only: a chunk never ends between two halves.
        const int32_t even = registers - registers % 2;
        return even < 2 ? 2 : even;
    }
    return registers;
}

} // namespace

int32_t ChunkSize(const DriverRecord* record, const PackedAddress& address, int32_t remaining)
{
    const int32_t limit = ElementLimit(record, address);
    return remaining < limit ? remaining : limit;
}
