#include "os/serial_device.h"

// termios2 sets any rate exactly (BOTHER); it cannot share a file with <termios.h>.
#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace mbhost {
namespace {

tcflag_t SizeBits(int32_t dataBits)
{
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    return kSizes[dataBits - 5];
}

// The kernel's RS-485 mode: RTS raised while sending, with its delays.
bool SetRs485(int fd, const std::string& path, const SerialSettings& s, std::string& error)
{
    serial_rs485 rs{};
    rs.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    rs.delay_rts_before_send = static_cast<uint32_t>(s.rtsBeforeMs);
    rs.delay_rts_after_send = static_cast<uint32_t>(s.rtsAfterMs);
    if (ioctl(fd, TIOCSRS485, &rs) != 0) {
        int err = errno;
        error = "cannot put '" + path + "' in RS-485 mode (TIOCSRS485): " + std::strerror(err) +
                "; its kernel driver has no RS-485 mode (a pty never has one), or the adapter "
                "switches the line itself: leave --rs485 out";
        return false;
    }
    return true;
}

} // namespace

int OpenSerial(const std::string& path, const SerialSettings& s, std::string& error)
{
    if (!CheckLine(path, s, error)) {
        return -1;
    }
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open serial device '" + path + "': " + std::strerror(errno);
        return -1;
    }
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        error = "'" + path + "' is not a serial device: " + std::strerror(errno);
        close(fd);
        return -1;
    }
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CBAUD |
                                          (CBAUD << IBSHIFT));
    tio.c_cflag |= SizeBits(s.dataBits) | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    if (s.parity != 'N') {
        tio.c_cflag |= PARENB | (s.parity == 'O' ? PARODD : 0);
    }
    if (s.stopBits == 2) {
        tio.c_cflag |= CSTOPB;
    }
    tio.c_ispeed = s.baud;
    tio.c_ospeed = s.baud;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (ioctl(fd, TCSETS2, &tio) != 0) {
        error = "cannot set line settings of '" + path + "': " + std::strerror(errno);
        close(fd);
        return -1;
    }
    if (s.rs485 && !SetRs485(fd, path, s, error)) {
        close(fd);
        return -1;
    }
    ioctl(fd, TCFLSH, TCIOFLUSH);
    return fd;
}

void CloseSerial(int handle) { close(handle); }

} // namespace mbhost
