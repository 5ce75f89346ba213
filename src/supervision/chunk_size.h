// ChunkSize: how many elements the next request of a run may carry. Shared by
// the generic dispatcher and the TianHong read/write.
#ifndef MBRTU_SUPERVISION_CHUNK_SIZE_H
#define MBRTU_SUPERVISION_CHUNK_SIZE_H

#include "mbrtu/host_abi.h"
#include "modbus/request_limits.h"
#include "status_block/status_block.h"

#include <cstdint>

// The station's ReadLen is kept as the host wrote it (0 to 255); a request
// must never be empty nor outgrow the frame buffer, so it is clamped here.
inline int32_t ChunkRegisterLimit(const StatusBlock& block, uint8_t station)
{
    const int32_t readLen = block.ReadLen[station];
    if (readLen < 1) {
        return 1;
    }
    return readLen < kMaxRegsPerRequest ? readLen : kMaxRegsPerRequest;
}

// Elements for the next request of a run; the record's StatusBlock exists.
// Inline: the dispatcher asks once per chunk.
inline int32_t ChunkSize(const DriverRecord* record, const PackedAddress& address, int32_t remaining)
{
    int32_t limit = kMaxBitsPerRequest;
    if (address.DataType != DATA_TYPE_BITS) {
        limit = ChunkRegisterLimit(*record->Status, address.Station);
        if (address.Area == AREA_REG_PAIRS) {
            // Whole 32-bit pairs only: a chunk never ends between two halves.
            const int32_t even = limit - limit % 2;
            limit = even < 2 ? 2 : even;
        }
    }
    return remaining < limit ? remaining : limit;
}

#endif
