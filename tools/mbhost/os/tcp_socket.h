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

// TCP keepalive on mbhost's own connections, as the driver sets it on the
// Ethernet variant's: probes after 5 s without traffic, every 2 s, 3 of them,
// and (Linux) a request unacknowledged for 11 s ends the connection. A
// device server that lost its power is noticed within about 11 s (Windows,
// which probes ten times: about 25 s) and the line is opened again, instead
// of its stations looking dead until the system notices, hours later.
struct KeepAlive {
    static constexpr int32_t kIdleS = 5;
    static constexpr int32_t kIntervalS = 2;
    static constexpr int32_t kProbes = 3;
    static constexpr int32_t kDeadMs = (kIdleS + kProbes * kIntervalS) * 1000;
};

// A connected (non-blocking) socket with keepalive on, or -1 with a
// message; waits at most timeoutMs.
int ConnectTcp(const TcpEndpoint& peer, int32_t timeoutMs, const std::string& text, std::string& error);
void CloseTcp(int socket);

// The IPv4 address of a host name or dotted quad, network order.
bool ResolveHost(const std::string& host, uint32_t& ipv4, std::string& error);

} // namespace mbhost
