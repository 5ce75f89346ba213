// The host's port object. The driver sees only the PortObject and calls its
// four operations; they find the HostPort through the object's host-private
// bytes. A HostPort must not move once set up.
//
// Read(port, conn, bytes, n) waits until n bytes arrived or `timeoutMs` ran
// out since the call began, and returns the count received (0 on timeout,
// -1 on an error before any byte). Write sends all n bytes or returns the
// count it managed. Both use the descriptor in conn->Handle, or the port's
// Handle when conn is null, so a socket the driver connected is found either
// way.
#pragma once

#include "host/trace.h"

#include <mbrtu/host_abi.h>

#include <string>

namespace mbhost {

struct HostPort {
    PortObject object{}; // the driver hands back its address
    int32_t timeoutMs = 300;
    Trace* trace = nullptr;
    std::string link;
    bool bracketOpen = false;
    bool socket = false; // the handle is a socket (Windows reads those apart)
};

// Kind 3: a descriptor the host opened (serial device or socket).
void SetUpHostLink(HostPort& port, int fd, bool socket = false);
// Kind 4: the driver connects in PLC_Open and stores the socket.
void SetUpTcpClient(HostPort& port);

} // namespace mbhost
