// A serial device server in front of a serial line, as a gateway stands in
// front of an RS-485 bus: socat links two pseudo-terminals, the stations
// (mbsim --serial) take one end, and ser2net serves the other in raw mode
// on a TCP port of 127.0.0.1. ser2net opens its end when a client connects
// and closes it when the client goes; the line and the stations go on.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace robust {

// A peer program, stopped (SIGTERM, then SIGKILL) when it goes out of scope.
class Child {
public:
    Child() = default;
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Starts argv (found on PATH) with its standard error on a pipe that
    // Await reads, its standard output on /dev/null. false with a message.
    bool Start(const std::vector<std::string>& argv, std::string& error);
    // Reads standard error until a line holds `text`, or until timeoutMs;
    // the lines read so far are in Said().
    bool Await(const std::string& text, int timeoutMs);
    const std::string& Said() const { return said_; }
    void Stop();

private:
    pid_t pid_ = -1;
    int err_ = -1;
    std::string said_;
};

class DeviceServer {
public:
    // The pty pair; StationEnd() is then the device for mbsim --serial.
    bool Link(std::string& error);
    const std::string& StationEnd() const { return stationEnd_; }
    // ser2net on the other end; Where() is then its HOST:PORT.
    bool Serve(std::string& error);
    const std::string& Where() const { return where_; }

private:
    Child socat_;
    Child ser2net_;
    std::string stationEnd_;
    std::string serverEnd_;
    std::string where_;
};

} // namespace robust
