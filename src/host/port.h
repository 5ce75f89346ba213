// The host's port as the driver uses it: the check of its operations and the
// exchange bracket around the frames of one read/write call.
#ifndef MBRTU_HOST_PORT_H
#define MBRTU_HOST_PORT_H

#include "mbrtu/host_abi.h"

#include <cstdint>

// A port with all four operations. Every path that calls one of them asks
// first: a host's incomplete port is a refusal, never a call through null.
inline bool Port_IsComplete(const PortObject* port)
{
    return port != nullptr && port->PreExchange != nullptr && port->SetExchange != nullptr && port->Read != nullptr &&
           port->Write != nullptr;
}

// PreExchange, then the bracket opens; it closes again on every path the
// exchange takes, whatever its result. The port is complete (Port_IsComplete).
template <typename Exchange> int32_t InExchangeBracket(PortObject* port, Exchange exchange)
{
    port->PreExchange(port, 0);
    port->SetExchange(port, 1);
    const int32_t result = exchange();
    port->SetExchange(port, 0);
    return result;
}

#endif
