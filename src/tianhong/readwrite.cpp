// TH_ReadWrite, entry slot 3 of the TianHong variant: the exchange bracket and
// the chunking of a run, without the generic dispatcher's supervision, pacing
// or messages.
#include "tianhong/readwrite.h"

#include "host/packed_address.h"
#include "host/port.h"
#include "packing/packing.h"
#include "status_block/status_block.h"
#include "supervision/chunk_size.h"
#include "tianhong/chunk.h"

namespace {

using ChunkFn = int32_t (*)(DriverRecord*, const ThChunk&, uint16_t*, int32_t);

bool CanWork(const DriverRecord* record, const uint16_t* values)
{
    return record != nullptr && record->Initialized != 0 && StatusOf(record) != nullptr &&
           Port_IsComplete(record->Port) && values != nullptr;
}

// Chunk after chunk until the run is done or a request fails. A chunk size
// outside 1..remaining would loop without end or run past the host's buffer.
int32_t TransferRun(DriverRecord* record, const PackedAddress& run, ChunkFn transfer, uint16_t* values, int32_t count)
{
    for (int32_t done = 0; done < count;) {
        const ThChunk chunk = TH_ChunkOf(run, done);
        const int32_t n = ChunkSize(record, chunk.address, count - done);
        if (n <= 0 || n > count - done || transfer(record, chunk, values + done, n) == 0) {
            return 0;
        }
        done += n;
    }
    return 1;
}

int32_t Exchange(DriverRecord* record, const PackedAddress& run, int32_t direction, uint16_t* values, int32_t count)
{
    const bool stationBits = run.Area == AREA_STATION_BITS;
    switch (direction) {
    case RW_READ:
        return stationBits ? StationBits_Read(record->StationFaultBits, run.Station, values, count)
                           : TransferRun(record, run, TH_ReadChunk, values, count);
    case RW_WRITE:
        return stationBits ? StationBits_Write(record->StationFaultBits, run.Station, values, count)
                           : TransferRun(record, run, TH_WriteChunk, values, count);
    default:
        return 0;
    }
}

} // namespace

int32_t MBRTU_CALL TH_ReadWrite(DriverRecord* record, uint32_t addressLow, uint32_t addressHigh, int32_t direction,
                                uint16_t* values, int32_t count, int32_t)
{
    if (!CanWork(record, values) || PackedAddress_IsInvalid(addressLow, addressHigh)) {
        return 0;
    }
    if (count <= 0) {
        return 1;
    }
    const PackedAddress run = PackedAddress_FromHalves(addressLow, addressHigh);
    return InExchangeBracket(record->Port, [&] { return Exchange(record, run, direction, values, count); });
}
