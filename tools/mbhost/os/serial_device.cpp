/*
 * Refuses bad line settings before OpenSerial touches the device; the POSIX side indexes a table
 * with dataBits - 5.
 */
#include "os/serial_device.h"

namespace mbhost {

bool CheckLine(const std::string& path, const SerialSettings& s, std::string& error)
{
    if (s.dataBits < 5 || s.dataBits > 8 || (s.stopBits != 1 && s.stopBits != 2) ||
        (s.parity != 'N' && s.parity != 'E' && s.parity != 'O') || s.baud == 0) {
        error = "bad line settings for '" + path + "'";
        return false;
    }
    return true;
}

} // namespace mbhost
