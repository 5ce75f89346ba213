#include "line_settings.h"

// termios2 tells any rate (c_ospeed); it cannot share a file with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdlib>

namespace mbsim {

bool ReadPtySettings(int fd, LineSettings& out)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    // The kernel keeps c_ospeed as the rate whichever way the master set it.
    out.baud = static_cast<long>(t.c_ospeed);
    out.parity = (t.c_cflag & PARODD) ? 'O' : '-';
    out.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return true;
}

bool Decodes(const LineSettings& sent, const LineSettings& bus)
{
    const bool parity = sent.parity == bus.parity || (sent.parity == '-' && (bus.parity == 'N' || bus.parity == 'E'));
    return parity && sent.stop_bits == bus.stop_bits && std::labs(sent.baud - bus.baud) * 50 <= bus.baud;
}

std::string LineText(const LineSettings& s)
{
    const std::string stop = std::to_string(s.stop_bits);
    const std::string frame = s.parity == '-' ? "8N" + stop + "/8E" + stop : "8" + std::string(1, s.parity) + stop;
    return std::to_string(s.baud) + " " + frame;
}

} // namespace mbsim
