// A helper program the soaks run beside mbsim (a libmodbus master, socat):
// started with one of its outputs on a pipe, read up to a marker or to its
// end, and stopped.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace robust {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program args...` with its standard output (fd 1) or error
    // (fd 2) on the pipe; the other goes to /dev/null. False with a message.
    bool Start(const std::string& program, const std::vector<std::string>& args, int piped, std::string& error);
    // Appends what the pipe carries to `text` until it holds `marker` (true),
    // or the pipe ends or `ms` pass (false).
    bool ReadUntil(const std::string& marker, std::string& text, int ms);
    // The rest of the pipe, then the exit code (-1 when it had to be killed
    // after `ms`).
    int Finish(std::string& text, int ms);
    // SIGTERM and a bounded wait.
    void Stop();

private:
    pid_t pid_ = -1;
    int pipe_ = -1;
};

} // namespace robust
