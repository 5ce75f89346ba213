// One chunk of a TianHong run, with the wire register it starts at, and the
// request that serves it.
#ifndef MBRTU_TIANHONG_CHUNK_H
#define MBRTU_TIANHONG_CHUNK_H

#include "mbrtu/host_abi.h"

#include <cstdint>

// TianHong register areas '3' and '4' sit at 2 x address - 128 on the wire
// (32-bit arithmetic, low 16 bits sent: address 0 gives 0xFF80).
inline uint16_t TH_WireRegister(uint32_t address)
{
    return static_cast<uint16_t>(2u * address - 128u);
}

// One chunk of a run. A register run stays contiguous on the wire: a later
// chunk starts right behind the registers already done, not at the mapping of
// its own advanced address.
struct ThChunk {
    PackedAddress address; // the run's address advanced by the elements done
    uint16_t wireRegister; // register areas: first register of this chunk
};

inline ThChunk TH_ChunkOf(const PackedAddress& run, int32_t done)
{
    ThChunk chunk{run, 0};
    chunk.address.Address = run.Address + static_cast<uint32_t>(done);
    chunk.wireRegister = static_cast<uint16_t>(TH_WireRegister(run.Address) + static_cast<uint32_t>(done));
    return chunk;
}

int32_t TH_ReadChunk(DriverRecord* record, const ThChunk& chunk, uint16_t* values, int32_t count);
int32_t TH_WriteChunk(DriverRecord* record, const ThChunk& chunk, uint16_t* values, int32_t count);

#endif
