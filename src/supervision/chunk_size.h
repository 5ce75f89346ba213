// ChunkSize: how many elements the next request of a run may carry. Shared by
// the generic dispatcher and the TianHong read/write.
#ifndef MBRTU_SUPERVISION_CHUNK_SIZE_H
#define MBRTU_SUPERVISION_CHUNK_SIZE_H

#include "mbrtu/host_abi.h"

#include <cstdint>

// Elements for the next request of a run; the record's StatusBlock exists.
int32_t ChunkSize(const DriverRecord* record, const PackedAddress& address, int32_t remaining);

#endif
