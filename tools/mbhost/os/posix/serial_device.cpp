#include "os/serial_device.h"

// termios2 sets any rate exactly (BOTHER); it cannot share a file with <termios.h>.
#include <asm/termbits.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/serial.h>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

std::string ProcessName(long pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Who holds the lock on the device at `path`, from the kernel's list of
// locks ("1: FLOCK  ADVISORY  WRITE 1234 00:05:3 0 EOF", device in hex).
std::string Holder(const std::string& path)
{
    struct stat device { };
    if (stat(path.c_str(), &device) != 0) {
        return {};
    }
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream in(line);
        std::string id, kind, mode, access, where;
        long pid = 0;
        if (!(in >> id >> kind >> mode >> access >> pid >> where) || kind != "FLOCK") {
            continue; // "->" marks a waiter
        }
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) == 3 && major == major(device.st_dev) &&
            minor == minor(device.st_dev) && inode == device.st_ino) {
            std::string name = ProcessName(pid);
            return "process " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
        }
    }
    return {};
}

// The line's settings as mbhost found them, as mbpoll keeps them: the
// terminal settings, and the RS-485 mode when mbhost changed it.
struct Found {
    termios2 tio{};
    bool rs485 = false;
    serial_rs485 rs{};
};

void PutBack(int fd, const Found& found)
{
    if (found.rs485) {
        serial_rs485 rs = found.rs;
        ioctl(fd, TIOCSRS485, &rs);
    }
    termios2 tio = found.tio;
    ioctl(fd, TCSETS2, &tio);
}

// Closes a descriptor whose settings were changed, with those put back.
void GiveUp(int fd, const Found& found)
{
    PutBack(fd, found);
    close(fd);
}

// The links of one project may share a bus: a device this process holds
// already is handed out again (a duplicate of its descriptor, with the lock
// and exclusive mode on it) instead of being refused as in use.
struct HeldDevice {
    int fd;
    int users;
    pid_t owner; // a forked child holds nothing of its parent's
    Found found; // put back when the last user closes it
};

std::mutex gHeldMutex;
std::map<dev_t, HeldDevice> gHeld; // by device number
std::map<int, dev_t> gHeldBy;      // every descriptor handed out

int ShareHeld(dev_t device)
{
    auto found = gHeld.find(device);
    if (found == gHeld.end() || found->second.owner != getpid()) {
        return -1;
    }
    int fd = fcntl(found->second.fd, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) {
        ++found->second.users;
        gHeldBy[fd] = device;
    }
    return fd;
}

std::string InUse(const std::string& path)
{
    std::string holder = Holder(path);
    return "serial device " + path + " is in use by " + (holder.empty() ? std::string("another program") : holder);
}

} // namespace

int OpenSerial(const std::string& path, const SerialSettings& s, std::string& error)
{
    if (!CheckLine(path, s, error)) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(gHeldMutex);
    struct stat node { };
    bool known = stat(path.c_str(), &node) == 0 && S_ISCHR(node.st_mode);
    int fd = known ? ShareHeld(node.st_rdev) : -1;
    bool shared = fd >= 0;
    if (!shared) {
        fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) {
        error = errno == EBUSY ? InUse(path) : "cannot open serial device '" + path + "': " + std::strerror(errno);
        return -1;
    }
    // Two masters on one line would interleave their frames: the lock keeps
    // out other mbhosts and lock-aware tools, exclusive mode every other
    // opener but root.
    if (!shared && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error =
            errno == EWOULDBLOCK ? InUse(path) : "cannot lock serial device '" + path + "': " + std::strerror(errno);
        close(fd);
        return -1;
    }
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        error = "'" + path + "' is not a serial device: " + std::strerror(errno);
        close(fd);
        return -1;
    }
    Found found;
    found.tio = tio;
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                          IXANY | INPCK);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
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
        GiveUp(fd, found);
        return -1;
    }
    if (s.rs485) {
        found.rs485 = !shared && ioctl(fd, TIOCGRS485, &found.rs) == 0;
        if (!SetRs485(fd, path, s, error)) {
            GiveUp(fd, found);
            return -1;
        }
    }
    ioctl(fd, TCFLSH, TCIOFLUSH);
    if (!shared) {
        ioctl(fd, TIOCEXCL, nullptr); // no argument; passed for tools that check it
        if (known) {
            gHeld[node.st_rdev] = HeldDevice{fd, 1, getpid(), found};
            gHeldBy[fd] = node.st_rdev;
        }
    }
    return fd;
}

// Exclusive mode outlives the descriptor while another process holds the
// device open (mbsim holds its pty), so the last user gives it up first.
void CloseSerial(int handle)
{
    std::lock_guard<std::mutex> hold(gHeldMutex);
    auto by = gHeldBy.find(handle);
    if (by != gHeldBy.end()) {
        auto held = gHeld.find(by->second);
        if (held != gHeld.end() && --held->second.users == 0) {
            PutBack(handle, held->second.found);
            ioctl(handle, TIOCNXCL, nullptr);
            gHeld.erase(held);
        } else if (held != gHeld.end() && held->second.fd == handle) {
            // The first descriptor goes; another duplicate stands for the device.
            for (const auto& [fd, device] : gHeldBy) {
                if (device == by->second && fd != handle) {
                    held->second.fd = fd;
                    break;
                }
            }
        }
        gHeldBy.erase(by);
    } else {
        ioctl(handle, TIOCNXCL, nullptr);
    }
    close(handle);
}

} // namespace mbhost
