/*
 * Judges a link from its record and stored handles alone, without any socket call.
 */
#include "status_block/link_state.h"

#include "status_block/status_block.h"

bool Link_HoldsSocket(int32_t handle)
{
    return handle != kNoSocket && handle != 0;
}

bool Link_IsDisconnected(const DriverRecord* record)
{
    const StatusBlock* block = StatusOf(record);
    if (block == nullptr || block->DriverConnects == 0) {
        return false;
    }
    const PortObject* port = record->Port;
    if (port == nullptr || port->Kind != PORT_KIND_TCP_CLIENT) {
        return false; // the link is the host's
    }
    // Both handles must hold a socket: port handle 5 with connection handle -1 still counts as
    // disconnected.
    return !Link_HoldsSocket(port->Handle) || !Link_HoldsSocket(record->Conn.Handle);
}
