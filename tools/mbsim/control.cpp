/*
 * Feeds command lines from standard input or a Unix socket to RunControl and carries its answers
 * back, without blocking on a slow connection. The caller's poll loop drives it: AddPollFds lists
 * the descriptors, and Serve must get their events in that same order, with no change to the
 * channel in between. Bytes read collect in Client::in until Take finds a newline; answers queue
 * in Client::out until the descriptor accepts them.
 */
#include "control.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config_error.h"
#include "control_commands.h"

namespace mbsim {

ControlChannel::ControlChannel(const std::string& where, Bus& bus, uint32_t seed) : bus_(bus), seed_(seed)
{
    if (where == "-") {
        stdin_open_ = true;
        return;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The longest path is one byte short of sun_path, so the zeroed addr keeps a terminating NUL
    // after the copy.
    if (where.empty() || where.size() >= sizeof addr.sun_path)
        throw ConfigError("--control: the socket path must have 1 to " + std::to_string(sizeof addr.sun_path - 1) +
                          " characters");
    struct stat st { };
    // lstat looks at the name itself, so a symbolic link is refused even when it points to a
    // socket.
    if (lstat(where.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            throw ConfigError("--control " + where + " exists and is not a socket");
        unlink(where.c_str());
    }
    std::memcpy(addr.sun_path, where.c_str(), where.size());
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 4) != 0) {
        // Taken before close, which may change errno.
        const std::string why = std::strerror(errno);
        if (listener_ >= 0)
            close(listener_);
        throw ConfigError("--control: cannot listen on " + where + ": " + why);
    }
    path_ = where;
}

ControlChannel::~ControlChannel()
{
    for (const Client& c : clients_)
        close(c.fd);
    if (listener_ >= 0) {
        close(listener_);
        unlink(path_.c_str());
    }
}

void ControlChannel::AddPollFds(std::vector<pollfd>& fds) const
{
    if (stdin_open_)
        fds.push_back({0, POLLIN, 0});
    if (listener_ >= 0)
        fds.push_back({listener_, POLLIN, 0});
    for (const Client& c : clients_) {
        // A closing client is no longer polled for input, as its end of file would wake poll at
        // once each time; POLLOUT is asked for only while an answer waits, for the same reason.
        const short events = static_cast<short>((c.closing ? 0 : POLLIN) | (c.out.empty() ? 0 : POLLOUT));
        fds.push_back({c.fd, events, 0});
    }
}

void ControlChannel::Take(Client& client, const char* bytes, size_t n)
{
    client.in.append(bytes, n);
    size_t end;
    while ((end = client.in.find('\n')) != std::string::npos) {
        std::string line = client.in.substr(0, end);
        client.in.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        client.out += RunControl(bus_, line, seed_);
    }
    if (client.in.size() > kMaxLine) {
        client.in.clear();
        client.out += "error: a line longer than " + std::to_string(kMaxLine) + " bytes\n";
    }
}

// A last command without its newline, when its sender has closed its end.
void ControlChannel::TakeLast(Client& client)
{
    if (!client.in.empty())
        Take(client, "\n", 1);
}

void ControlChannel::Accept()
{
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    if (clients_.size() >= kMaxClients) {
        const char refusal[] = "error: 8 control connections are open already\n";
        (void)!write(fd, refusal, sizeof refusal - 1);
        close(fd);
        return;
    }
    clients_.emplace_back(fd);
}

void ControlChannel::Serve(const pollfd* fds, size_t count)
{
    size_t i = 0;
    char buf[4096];
    if (stdin_open_ && i < count) {
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = read(0, buf, sizeof buf);
            if (n > 0)
                Take(stdin_, buf, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR) {
                stdin_open_ = false; // commands end; the bus runs on
                TakeLast(stdin_);
            }
            std::fputs(stdin_.out.c_str(), stdout);
            std::fflush(stdout);
            stdin_.out.clear();
        }
        ++i;
    }
    // The index moves past the listener's entry only when there is one, which keeps fds[i] lined
    // up with clients_[k] below.
    const bool accept = listener_ >= 0 && i < count && (fds[i++].revents & POLLIN);
    for (size_t k = 0; k < clients_.size() && i < count; ++k, ++i) {
        Client& c = clients_[k];
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = read(c.fd, buf, sizeof buf);
            if (n > 0)
                Take(c, buf, static_cast<size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // Poll can report POLLHUP again while output is still queued; TakeLast then finds
                // in empty, so the last command is not run twice.
                c.closing = true;
                TakeLast(c); // answered before the connection is closed
            }
        }
        if (!c.out.empty()) {
            // Tried without waiting for POLLOUT, as the socket is non-blocking: what does not fit
            // stays in out, and AddPollFds asks for POLLOUT next time.
            const ssize_t n = write(c.fd, c.out.data(), c.out.size());
            if (n > 0)
                c.out.erase(0, static_cast<size_t>(n));
            else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                c.out.clear(); // gone: nothing more to tell it
                c.closing = true;
            }
        }
    }
    // remove_if calls the predicate once per element, so each finished descriptor is closed once;
    // Client has no destructor to do it.
    clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                  [](const Client& c) {
                                      if (c.closing && c.out.empty())
                                          close(c.fd);
                                      return c.closing && c.out.empty();
                                  }),
                   clients_.end());
    // Done after the loop, since a client added earlier would have no entry in fds.
    if (accept)
        Accept();
}

} // namespace mbsim
