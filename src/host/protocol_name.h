// Prefix tests on the record's UTF-16 protocol name.
#ifndef MBRTU_HOST_PROTOCOL_NAME_H
#define MBRTU_HOST_PROTOCOL_NAME_H

#include "mbrtu/host_abi.h"

// True when the protocol name begins with `literal` (ASCII), the letters A-Z
// compared without case whatever the process locale. A shorter name does not
// match, and nothing past the protocol-name field is read.
bool ProtocolName_StartsWith(const DriverRecord* record, const char* literal);

#endif
