#include "address/modicon.h"
// Not built yet.
uint64_t MBRTU_CALL Addr_ParseModicon(DriverRecord*, TagAddress*) { return PACKED_ADDRESS_INVALID; }
int32_t MBRTU_CALL PLC_PrepareAddress(TagAddress*, int32_t, int32_t, ConvertContext*) { return 0; }
int32_t MBRTU_CALL PLC_ConvertRead(TagAddress*, uint16_t*, uint16_t*, int32_t, ConvertContext*) { return 1; }
int32_t MBRTU_CALL PLC_ConvertWrite(TagAddress*, uint16_t*, uint16_t*, int32_t, ConvertContext*) { return 1; }
