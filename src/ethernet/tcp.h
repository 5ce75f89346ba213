// The Ethernet variant's TCP connection: the driver connects the host's TCP
// port itself in PLC_Open and closes it in PLC_Close.
#ifndef MBRTU_ETHERNET_TCP_H
#define MBRTU_ETHERNET_TCP_H

#include "mbrtu/host_abi.h"

int32_t TCP_OneConnect_NoBlock(PortObject* port, ConnSection* conn);
// Closes the socket; both the port handle and the ConnSection's handle then
// say "no connection" (-1).
int32_t TCP_Close(PortObject* port, ConnSection* conn);

int32_t MBRTU_CALL PLC_OpenEthernet(DriverRecord* record, int32_t reserved1, int32_t reserved2);
int32_t MBRTU_CALL PLC_CloseEthernet(DriverRecord* record, int32_t reserved1, int32_t reserved2);

#endif
