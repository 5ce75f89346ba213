#include "address/generic.h"
// Not built yet: every tag is refused.
uint64_t MBRTU_CALL Addr_ParseGeneric(DriverRecord*, TagAddress*) { return PACKED_ADDRESS_INVALID; }
