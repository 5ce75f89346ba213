// PLC_Open and PLC_Close of the Ethernet variant: the port kind decides
// whether the driver owns the connection.
#include "ethernet/tcp.h"

namespace {

enum class PortRole {
    Refused,
    HostOwned,
    DriverOwned
};

PortRole RoleOf(const PortObject* port)
{
    if (port == nullptr) {
        return PortRole::Refused;
    }
    switch (port->Kind) {
    case PORT_KIND_TCP_CLIENT:
        return PortRole::DriverOwned;
    case PORT_KIND_HOST_LINK:
        return PortRole::HostOwned;
    default:
        return PortRole::Refused;
    }
}

} // namespace

int32_t MBRTU_CALL PLC_OpenEthernet(DriverRecord* record, int32_t, int32_t)
{
    if (record == nullptr) {
        return 0;
    }
    switch (RoleOf(record->Port)) {
    case PortRole::DriverOwned:
        // What the stations owe stays owed: behind a serial device server the
        // line outlives the connection, and only answers settle it.
        return TCP_OneConnect_NoBlock(record->Port, &record->Conn) != 0 ? 1 : 0;
    case PortRole::HostOwned:
        return 1;
    default:
        return 0;
    }
}

int32_t MBRTU_CALL PLC_CloseEthernet(DriverRecord* record, int32_t, int32_t)
{
    if (record == nullptr) {
        return 0;
    }
    switch (RoleOf(record->Port)) {
    case PortRole::DriverOwned:
        return TCP_Close(record->Port, &record->Conn);
    case PortRole::HostOwned:
        return 1;
    default:
        return 0;
    }
}
