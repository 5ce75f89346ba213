#include "supervision/udc.h"
// Not built yet.
int32_t UDC_Send(DriverRecord*, const PackedAddress&) { return 0; }
