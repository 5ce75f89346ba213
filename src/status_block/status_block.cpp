/*
 * Keeps the block on the C heap; malloc leaves its contents indeterminate until StatusBlock_Reset
 * fills them.
 */
#include "status_block/status_block.h"

#include <cstdlib>
#include <cstring>

StatusBlock* StatusBlock_Alloc()
{
    return static_cast<StatusBlock*>(std::malloc(sizeof(StatusBlock)));
}

void StatusBlock_Free(StatusBlock* block)
{
    std::free(block);
}

void StatusBlock_Reset(StatusBlock* block, uint8_t readLen)
{
    std::memset(block, 0, sizeof(*block));
    // Must follow the zeroing, which would wipe ReadLen.
    std::memset(block->ReadLen, readLen, sizeof(block->ReadLen));
}
