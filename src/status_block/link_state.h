// Whether a link may carry a frame at all: the one question the exchanges ask
// of the Ethernet variant's connection, answered from the record and the
// StatusBlock so that they need not know the connection itself.
#ifndef MBRTU_STATUS_BLOCK_LINK_STATE_H
#define MBRTU_STATUS_BLOCK_LINK_STATE_H

#include "mbrtu/host_abi.h"

#include <cstdint>

// "No socket": -1 after a close; the host's port may start out with 0 too.
constexpr int32_t kNoSocket = -1;
bool Link_HoldsSocket(int32_t handle);

// True when the driver connects the link itself (Ethernet variant, TCP client
// port) and no connection is open: then no frame may go out, since a closed
// socket's number may already name another link's connection.
bool Link_IsDisconnected(const DriverRecord* record);

#endif
