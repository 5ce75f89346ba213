/*
 * Opens the one endpoint the simulator serves and hands it over as a Line: a new pty, a serial
 * device or a listening TCP socket. OpenLine picks the opener, which fills the descriptors its
 * kind needs, leaves the others at -1 and sets the announce text. With TCP, io stays -1 and
 * AcceptClient returns a separate descriptor per client; the caller has to close those, as
 * CloseLine handles only what the Line holds. An endpoint that cannot be opened ends in a
 * ConfigError.
 */
#include "transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config_error.h"

namespace mbsim {
namespace {

// Reads errno, so call it directly after the failing system call, before another one can overwrite
// it.
std::string Reason(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

void SetNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

speed_t SpeedOf(long baud)
{
    struct Row {
        long baud;
        speed_t speed;
    };
    static const Row kRows[] = {{1200, B1200},     {2400, B2400},     {4800, B4800},    {9600, B9600},
                                {19200, B19200},   {38400, B38400},   {57600, B57600},  {115200, B115200},
                                {230400, B230400}, {460800, B460800}, {921600, B921600}};
    for (const Row& row : kRows)
        if (row.baud == baud)
            return row.speed;
    throw ConfigError("--baud " + std::to_string(baud) + " is not a serial speed this system offers");
}

void MakeRaw(int fd, const std::string& name, const Options& o, bool set_speed)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        throw ConfigError(Reason(name + " is not a serial line"));
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // cfmakeraw leaves PARODD and CSTOPB as they were, so old settings are cleared before the
    // options are applied. PARENB alone means even parity; 'O' adds PARODD.
    t.c_cflag &= ~(PARENB | PARODD | CSTOPB);
    if (o.parity != 'N')
        t.c_cflag |= PARENB;
    if (o.parity == 'O')
        t.c_cflag |= PARODD;
    if (o.stop_bits == 2)
        t.c_cflag |= CSTOPB;
    // With both at 0 a read returns at once with whatever has arrived, even nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    // A pty passes false, so its baud never goes through SpeedOf and need not be in that table.
    if (set_speed) {
        cfsetispeed(&t, SpeedOf(o.baud));
        cfsetospeed(&t, SpeedOf(o.baud));
    }
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        throw ConfigError(Reason("cannot set up " + name));
}

Line OpenPty(const Options& o)
{
    Line line;
    line.io = posix_openpt(O_RDWR | O_NOCTTY);
    if (line.io < 0 || grantpt(line.io) != 0 || unlockpt(line.io) != 0)
        throw ConfigError(Reason("cannot create a pty"));
    const char* name = ptsname(line.io);
    if (!name)
        throw ConfigError(Reason("cannot name the pty"));
    // Copied because ptsname may return a static buffer that its next call overwrites.
    const std::string path = name;
    // Holding the far end open keeps its raw settings and spares us EIO while
    // no master has it open.
    line.keep = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (line.keep < 0)
        throw ConfigError(Reason("cannot open " + path));
    // The settings belong to the terminal, not to a descriptor, so making them through keep also
    // covers whoever opens the path later.
    MakeRaw(line.keep, path, o, false);
    SetNonBlocking(line.io);
    if (!o.link.empty()) {
        struct stat st { };
        // lstat looks at the link itself, so a stale symlink whose target is gone is still found
        // and replaced, while a real file is refused instead of deleted.
        if (lstat(o.link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode))
                throw ConfigError("--link " + o.link + " exists and is not a symlink");
            unlink(o.link.c_str());
        }
        if (symlink(path.c_str(), o.link.c_str()) != 0)
            throw ConfigError(Reason("cannot place the symlink " + o.link));
        // Set only once the symlink is placed, as CloseLine unlinks whatever path is stored here.
        line.link = o.link;
    }
    line.announce = "pty " + path;
    return line;
}

Line OpenSerial(const Options& o)
{
    Line line;
    // O_NONBLOCK keeps open from waiting for a carrier, since CLOCAL is set only later in MakeRaw;
    // O_NOCTTY keeps the device from becoming the controlling terminal.
    line.io = open(o.serial_device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (line.io < 0)
        throw ConfigError(Reason("cannot open " + o.serial_device));
    MakeRaw(line.io, o.serial_device, o, true);
    line.announce = "serial " + o.serial_device;
    return line;
}

Line OpenTcp(const Options& o)
{
    Line line;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(o.tcp_port));
    if (inet_pton(AF_INET, o.tcp_host.c_str(), &addr.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        // Resolver failures have their own return codes and need not set errno, so Reason is not
        // used here.
        if (getaddrinfo(o.tcp_host.c_str(), nullptr, &hints, &found) != 0 || !found)
            throw ConfigError("--tcp-listen: cannot resolve '" + o.tcp_host + "' to an IPv4 address");
        addr.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    line.listener = socket(AF_INET, SOCK_STREAM, 0);
    if (line.listener < 0)
        throw ConfigError(Reason("cannot create a socket"));
    const int on = 1;
    // Has to come before bind; it lets a restarted simulator take the port while old connections
    // are still in TIME_WAIT.
    setsockopt(line.listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(line.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw ConfigError(Reason("cannot listen on " + o.tcp_host + ":" + std::to_string(o.tcp_port)));
    if (listen(line.listener, 4) != 0)
        throw ConfigError(Reason("cannot listen"));
    socklen_t len = sizeof addr;
    // With port 0 the system picks a free one, so the bound address is read back to announce the
    // real port.
    getsockname(line.listener, reinterpret_cast<sockaddr*>(&addr), &len);
    SetNonBlocking(line.listener);
    char host[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &addr.sin_addr, host, sizeof host);
    line.announce = std::string("tcp ") + host + ":" + std::to_string(ntohs(addr.sin_port));
    return line;
}

} // namespace

Line OpenLine(const Options& o)
{
    switch (o.transport) {
    case Options::Transport::Serial:
        return OpenSerial(o);
    case Options::Transport::Tcp:
        return OpenTcp(o);
    case Options::Transport::Pty:
        break;
    }
    return OpenPty(o);
}

int AcceptClient(const Line& line, std::string& from)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    const int fd = accept(line.listener, reinterpret_cast<sockaddr*>(&addr), &len);
    if (fd < 0)
        return -1;
    const int on = 1;
    // Without this, small writes could be held back and merged, losing the pauses between them.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    SetNonBlocking(fd);
    char host[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &addr.sin_addr, host, sizeof host);
    from = std::string(host) + ":" + std::to_string(ntohs(addr.sin_port));
    return fd;
}

void CloseLine(Line& line)
{
    for (int* fd : {&line.io, &line.listener, &line.keep})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    if (!line.link.empty())
        unlink(line.link.c_str());
}

} // namespace mbsim
