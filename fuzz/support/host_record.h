// The host's side of a link for the fuzz targets: a DriverRecord in guarded
// memory, its private bytes filled with a pattern, a ScriptedPort attached,
// initialised under one of the protocol names the driver knows.
#ifndef MBRTU_FUZZ_SUPPORT_HOST_RECORD_H
#define MBRTU_FUZZ_SUPPORT_HOST_RECORD_H

#include "mbrtu/host_abi.h"
#include "support/guarded.h"
#include "support/scripted_port.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

// Every variant, the one-based names, a near miss and a name in small letters.
constexpr const char* kProtocolNames[] = {
    "ModBus RTU Slave",
    "TianHong",
    "Modicon M221",
    "Haiwell",
    "MIKOM",
    "ModBus RTU Slave(ETH)",
    "ModBus RTU Slave(All Fuction OneBaseAddress)",
    "Velto ModBus RTU Slave(All Fuction OneBaseAddress)",
    "Haiwel",
    "tianhong-2",
};
constexpr size_t kProtocolNameCount = sizeof(kProtocolNames) / sizeof(kProtocolNames[0]);

inline bool IsTianHongName(size_t index)
{
    return index == 1 || index == 9;
}

inline void SetProtocolName(DriverRecord* record, const char* ascii)
{
    std::memset(record->ProtocolName, 0, sizeof(record->ProtocolName));
    for (size_t i = 0; ascii[i] != 0 && i + 1 < PROTOCOL_NAME_UNITS; ++i) {
        record->ProtocolName[i] = static_cast<unsigned char>(ascii[i]);
    }
}

struct LinkSettings {
    size_t protocol = 0;
    uint32_t baud = 9600;
    int32_t retryCount = 3;
    uint32_t retryDelayMs = 0;
    uint32_t defaultStation = 1;
    PortShape port;
};

class HostRecord {
public:
    HostRecord(FuzzInput& script, const LinkSettings& settings) : record_(1), port_(script, settings.port)
    {
        DriverRecord* r = record_.Get();
        std::memset(r, 0x5A, sizeof(*r)); // what the host leaves in its own bytes
        SetProtocolName(r, kProtocolNames[settings.protocol % kProtocolNameCount]);
        r->DefaultStation = settings.defaultStation;
        r->Conn.Handle = -1;
        r->Conn.BaudRate = settings.baud;
        // Should the driver ever connect on its own, it reaches no network:
        // the local host's port 0 refuses at once.
        r->Conn.Ipv4 = 0x0100007Fu;
        r->Conn.TcpPort = 0;
        r->Conn.ConnectTimeoutMs = 0;
        r->RetryCount = settings.retryCount;
        r->RetryDelayMs = settings.retryDelayMs;
        r->TableSize = ENTRY_TABLE_FULL_SIZE;
        r->Initialized = 0;
        port_.AttachTo(r);
    }

    DriverRecord* Get() { return record_.Get(); }
    DriverRecord* operator->() { return record_.Get(); }
    ScriptedPort& Port() { return port_; }
    bool GuardsIntact() { return record_.GuardsIntact(); }

private:
    Guarded<DriverRecord> record_;
    ScriptedPort port_;
};

// The record as far as a read/write call must leave it: everything before
// the StationFaultBits (which area 255 and every exchange may change).
struct RecordSnapshot {
    uint8_t bytes[offsetof(DriverRecord, StationFaultBits)];
    explicit RecordSnapshot(const DriverRecord* record) { std::memcpy(bytes, record, sizeof(bytes)); }
    bool Same(const DriverRecord* record) const { return std::memcmp(bytes, record, sizeof(bytes)) == 0; }
};

struct PortSnapshot {
    PortObject port;
    explicit PortSnapshot(const PortObject* p) : port(*p) { }
    bool Same(const PortObject* p) const { return std::memcmp(&port, p, sizeof(port)) == 0; }
};

} // namespace fuzz

#endif
