#include "config/link_config.h"

namespace mbhost {
namespace {

template <typename T>
void Take(T& field, const std::optional<T>& value)
{
    if (value) {
        field = *value;
    }
}

} // namespace

void ApplyOverrides(LinkConfig& link, const LinkOverrides& o)
{
    Take(link.protocol, o.protocol);
    Take(link.station, o.station);
    Take(link.baud, o.baud);
    Take(link.retries, o.retries);
    Take(link.retryDelayMs, o.retryDelayMs);
    Take(link.connectTimeoutMs, o.connectTimeoutMs);
    // A device named on the command line replaces the link's transport.
    if (o.serial) {
        link.serial = *o.serial;
        link.tcp.clear();
    }
    if (o.tcp) {
        link.tcp = *o.tcp;
        link.serial.clear();
    }
    Take(link.timeoutMs, o.timeoutMs);
    Take(link.dataBits, o.dataBits);
    Take(link.parity, o.parity);
    Take(link.stopBits, o.stopBits);
    Take(link.rs485, o.rs485);
    Take(link.rtsBeforeMs, o.rtsBeforeMs);
    Take(link.rtsAfterMs, o.rtsAfterMs);
    Take(link.echo, o.echo);
}

} // namespace mbhost
