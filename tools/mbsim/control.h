#pragma once
// Where the commands of --control come from while mbsim runs: a Unix
// socket (any number of connections in turn, up to 8 at once, each answered
// on its own), or standard input with the answers on standard output. A
// command is one line; RunControl carries it out between two frames.
#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bus.h"

namespace mbsim {

class ControlChannel {
public:
    // "-" for standard input, else the socket's path (a socket left there by
    // an earlier run is replaced; any other file is refused). Throws
    // ConfigError.
    ControlChannel(const std::string& where, Bus& bus, uint32_t seed);
    ~ControlChannel(); // closes everything and removes the socket
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // The descriptors to wait on, appended to `fds`.
    void AddPollFds(std::vector<pollfd>& fds) const;
    // After the wait: `fds` are those AddPollFds appended, with their events.
    void Serve(const pollfd* fds, size_t count);

private:
    struct Client {
        explicit Client(int descriptor) : fd(descriptor) { }
        int fd;
        std::string in, out;
        bool closing = false; // the far end has sent all it will
    };

    void TakeLast(Client& client);
    void Take(Client& client, const char* bytes, size_t n);
    void Accept();

    static constexpr size_t kMaxClients = 8;
    static constexpr size_t kMaxLine = 65536;

    Bus& bus_;
    uint32_t seed_;
    std::string path_; // the socket's; empty for standard input
    int listener_ = -1;
    bool stdin_open_ = false;
    Client stdin_{0};
    std::vector<Client> clients_;
};

} // namespace mbsim
