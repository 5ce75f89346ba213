#include "rtu/tcp.h"
// Not built yet: the Ethernet open and close fail.
int32_t TCP_OneConnect_NoBlock(PortObject*, ConnSection*) { return 0; }
int32_t TCP_Close(PortObject*) { return 0; }
int32_t MBRTU_CALL PLC_OpenEthernet(DriverRecord*, int32_t, int32_t) { return 0; }
int32_t MBRTU_CALL PLC_CloseEthernet(DriverRecord*, int32_t, int32_t) { return 0; }
