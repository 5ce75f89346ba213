// The host's port: the exchange bracket around the frames of one read/write call.
#ifndef MBRTU_HOST_PORT_H
#define MBRTU_HOST_PORT_H

#include "mbrtu/host_abi.h"

#include <cstdint>

// PreExchange, then the bracket opens; it closes again on every path the
// exchange takes, whatever its result.
template <typename Exchange>
int32_t InExchangeBracket(PortObject* port, Exchange exchange)
{
    port->PreExchange(port, 0);
    port->SetExchange(port, 1);
    const int32_t result = exchange();
    port->SetExchange(port, 0);
    return result;
}

#endif
