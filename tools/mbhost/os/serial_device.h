// Opens a serial device in raw mode: any baud rate, 5-8 data bits, parity
// N/E/O, 1 or 2 stop bits, no flow control. On POSIX the descriptor is
// non-blocking and the port's Read and Write wait with poll; on Windows the
// handle (as an int) carries the timeout in its COMMTIMEOUTS, so that a read
// returns once the asked bytes arrived or the timeout ran out.
#pragma once

#include <cstdint>
#include <string>

namespace mbhost {

struct SerialSettings {
    uint32_t baud = 9600;
    int32_t dataBits = 8;
    char parity = 'N';
    int32_t stopBits = 1;
    int32_t timeoutMs = 300; // the port's Read and Write timeout
    // RS-485: the port's own driver raises RTS while it sends, with these
    // delays before and after (Linux: TIOCSRS485; Windows: RTS_CONTROL_TOGGLE,
    // which has no delays). A port without the mode is refused with a message.
    bool rs485 = false;
    int32_t rtsBeforeMs = 0;
    int32_t rtsAfterMs = 0;
};

// The descriptor or handle, or -1 with a message. POSIX takes a device path,
// Windows a port name (`COM23` or `\\.\COM23`).
int OpenSerial(const std::string& path, const SerialSettings& settings, std::string& error);
void CloseSerial(int handle);

// false with a message when the settings name no line the device can take.
bool CheckLine(const std::string& path, const SerialSettings& settings, std::string& error);

} // namespace mbhost
