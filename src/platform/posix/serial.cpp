// POSIX serial: the port handle is a file descriptor. termios2 (BOTHER) sets
// any rate exactly, 9400 baud included, which plain termios cannot.
#include "platform/platform.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace platform {

int32_t PurgeComm(int32_t handle, uint32_t flags)
{
    int ok = 1;
    if ((flags & PURGE_RXCLEAR) != 0 && ioctl(handle, TCFLSH, TCIFLUSH) != 0) {
        ok = 0;
    }
    if ((flags & PURGE_TXCLEAR) != 0 && ioctl(handle, TCFLSH, TCOFLUSH) != 0) {
        ok = 0;
    }
    return ok;
}

int32_t GetCommState(int32_t handle, Dcb* dcb)
{
    termios2 tio{};
    if (dcb == nullptr || ioctl(handle, TCGETS2, &tio) != 0) {
        return 0;
    }
    dcb->DCBlength = sizeof(Dcb);
    dcb->BaudRate = tio.c_ospeed;
    dcb->ByteSize = static_cast<uint8_t>((tio.c_cflag & CSIZE) == CS7 ? 7 : 8);
    dcb->Parity = static_cast<uint8_t>((tio.c_cflag & PARENB) == 0 ? 0 : ((tio.c_cflag & PARODD) != 0 ? 1 : 2));
    dcb->StopBits = static_cast<uint8_t>((tio.c_cflag & CSTOPB) != 0 ? 2 : 0);
    return 1;
}

// Only the rate is applied: the other line settings stay as the port has them.
int32_t SetCommState(int32_t handle, const Dcb* dcb)
{
    termios2 tio{};
    if (dcb == nullptr || ioctl(handle, TCGETS2, &tio) != 0) {
        return 0;
    }
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ospeed = dcb->BaudRate;
    tio.c_ispeed = dcb->BaudRate;
    return ioctl(handle, TCSETS2, &tio) == 0 ? 1 : 0;
}

} // namespace platform
