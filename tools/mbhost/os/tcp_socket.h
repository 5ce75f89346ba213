// TCP endpoints: HOST:PORT resolved to an IPv4 address for the record, and a
// connection the host makes itself for protocols whose driver does not.
// Sockets are ints on Windows too (Winsock's handles are small).
#pragma once

#include <cstdint>
#include <string>

namespace mbhost {

struct TcpEndpoint {
    uint32_t ipv4 = 0; // network order: first octet in the lowest byte
    uint16_t port = 0; // host order
};

bool ResolveEndpoint(const std::string& text, TcpEndpoint& out, std::string& error);

// A connected (non-blocking) socket, or -1 with a message; waits at most timeoutMs.
int ConnectTcp(const TcpEndpoint& peer, int32_t timeoutMs, const std::string& text, std::string& error);
void CloseTcp(int socket);

// The IPv4 address of a host name or dotted quad, network order.
bool ResolveHost(const std::string& host, uint32_t& ipv4, std::string& error);

} // namespace mbhost
