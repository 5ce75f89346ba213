/*
 * Splits HOST:PORT, checks the port, then has ResolveHost look up the host; out is written only
 * once both succeeded.
 */
#include "os/tcp_socket.h"

#include <cstdlib>

namespace mbhost {

bool ResolveEndpoint(const std::string& text, TcpEndpoint& out, std::string& error)
{
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        error = "bad TCP address '" + text + "' (form HOST:PORT)";
        return false;
    }
    std::string host = text.substr(0, colon);
    std::string portText = text.substr(colon + 1);
    char* end = nullptr;
    unsigned long port = std::strtoul(portText.c_str(), &end, 10);
    // Text left after the number is refused, as in "502x", and so is 70000, which would not fit
    // the uint16_t.
    if (*end != '\0' || port == 0 || port > 65535) {
        error = "bad TCP port in '" + text + "'";
        return false;
    }
    uint32_t ipv4 = 0;
    if (!ResolveHost(host, ipv4, error)) {
        return false;
    }
    out.ipv4 = ipv4;
    out.port = static_cast<uint16_t>(port);
    return true;
}

} // namespace mbhost
