// Opens a serial device in raw mode: any baud rate, 5-8 data bits, parity
// N/E/O, 1 or 2 stop bits, no flow control. The descriptor is non-blocking;
// the port's Read and Write wait with poll.
#pragma once

#include <cstdint>
#include <string>

namespace mbhost {

struct SerialSettings {
    uint32_t baud = 9600;
    int32_t dataBits = 8;
    char parity = 'N';
    int32_t stopBits = 1;
};

// The descriptor, or -1 with a message.
int OpenSerial(const std::string& path, const SerialSettings& settings, std::string& error);

} // namespace mbhost
