#include "address/haiwell_mikom.h"
// Not built yet: every tag is refused.
uint64_t MBRTU_CALL Addr_ParseHaiwell(DriverRecord*, TagAddress*) { return PACKED_ADDRESS_INVALID; }
uint64_t MBRTU_CALL Addr_ParseMikom(DriverRecord*, TagAddress*) { return PACKED_ADDRESS_INVALID; }
