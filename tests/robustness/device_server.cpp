/*
 * Runs socat and ser2net as child processes and collects what they print on standard error. Link
 * must come before Serve: it starts socat, waits until the pair is relaying and cuts the two pty
 * names out of its log, and Serve puts the second name into ser2net's configuration. Readiness is
 * found in two ways, by a log line for socat and by a successful TCP connect for ser2net. Both
 * children are stopped by their destructors, ser2net first because it is declared last, so the pty
 * pair outlives its user.
 */
#include "device_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace robust {
namespace {

constexpr int kStartMs = 10000;
constexpr int kStopMs = 5000;
constexpr int kConnectStepMs = 10;

// Monotonic milliseconds, so that setting the system clock cannot stretch or cut a deadline: 12 s
// and 345678901 ns give 12345.
int64_t NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A TCP port of 127.0.0.1 that nothing listens on now.
int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
        port = ntohs(a.sin_port);
    }
    close(fd);
    return port;
}

bool Accepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// socat -d -d names each pty it made: "... N PTY is /dev/pts/7".
std::vector<std::string> PtysNamed(const std::string& said)
{
    std::vector<std::string> found;
    const std::string mark = "PTY is ";
    for (size_t at = said.find(mark); at != std::string::npos; at = said.find(mark, at + 1)) {
        const size_t from = at + mark.size();
        // Without a newline the count becomes huge and substr stops at the end of the text. Link
        // avoids half a name by waiting for a later log line first.
        found.push_back(said.substr(from, said.find('\n', from) - from));
    }
    return found;
}

} // namespace

bool Child::Start(const std::vector<std::string>& argv, std::string& error)
{
    // The argument pointers point into this copy, so it must not change or go away before
    // posix_spawnp returns.
    std::vector<std::string> all = argv;
    std::vector<char*> args;
    for (std::string& a : all) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    int err[2];
    if (pipe(err) != 0) {
        error = "no pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    const int spawned = posix_spawnp(&pid_, all[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its write end; while it held one, read could not report the end of the
    // pipe after the child exits.
    close(err[1]);
    err_ = err[0];
    if (spawned != 0) {
        // Keeps Stop from signalling a process that was never started; the read end stays in err_
        // and Stop closes it.
        pid_ = -1;
        error = "cannot start " + all[0] + " (scripts/setup installs the peers)";
        return false;
    }
    return true;
}

bool Child::Await(const std::string& text, int timeoutMs)
{
    const int64_t deadline = NowMs() + timeoutMs;
    // Searches everything read so far, so a text split over two reads is found, and one that has
    // already arrived returns true without touching the pipe.
    while (said_.find(text) == std::string::npos) {
        const int64_t left = deadline - NowMs();
        pollfd p{err_, POLLIN, 0};
        // A negative timeout would make poll wait forever, hence the test before the call.
        if (left < 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        char buf[1024];
        const ssize_t n = read(err_, buf, sizeof buf);
        if (n <= 0) {
            return false;
        }
        said_.append(buf, static_cast<size_t>(n));
    }
    return true;
}

void Child::Stop()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        const int64_t deadline = NowMs() + kStopMs;
        // WNOHANG gives 0 while the child still runs. After kStopMs SIGKILL follows, and the
        // blocking waitpid reaps the child so that no zombie stays.
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (NowMs() >= deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            usleep(2000);
        }
        // Resetting both members makes a second Stop, such as the destructor's, do nothing.
        pid_ = -1;
    }
    if (err_ >= 0) {
        close(err_);
        err_ = -1;
    }
}

Child::~Child()
{
    Stop();
}

bool DeviceServer::Link(std::string& error)
{
    if (!socat_.Start({"socat", "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"}, error)) {
        return false;
    }
    if (!socat_.Await("starting data transfer loop", kStartMs)) {
        error = "socat made no pty pair: " + socat_.Said();
        return false;
    }
    const std::vector<std::string> ptys = PtysNamed(socat_.Said());
    if (ptys.size() != 2) {
        error = "socat named no two ptys: " + socat_.Said();
        return false;
    }
    stationEnd_ = ptys[0];
    serverEnd_ = ptys[1];
    return true;
}

bool DeviceServer::Serve(std::string& error)
{
    const int port = FreePort();
    if (port < 0) {
        error = "no free TCP port";
        return false;
    }
    const std::string line =
        "127.0.0.1," + std::to_string(port) + ":raw:0:" + serverEnd_ + ":9600 8DATABITS NONE 1STOPBIT";
    // With -n ser2net stays in the foreground, so the process Stop signals is the server itself.
    if (!ser2net_.Start({"ser2net", "-n", "-u", "-C", line}, error)) {
        return false;
    }
    // It says nothing when it listens: a connect that succeeds tells.
    const int64_t deadline = NowMs() + kStartMs;
    while (!Accepts(port)) {
        if (NowMs() >= deadline) {
            // Timeout 0 only collects output that is already waiting, for the message below.
            ser2net_.Await("\n", 0);
            error = "ser2net does not listen on " + std::to_string(port) + ": " + ser2net_.Said();
            return false;
        }
        usleep(kConnectStepMs * 1000);
    }
    where_ = "127.0.0.1:" + std::to_string(port);
    return true;
}

} // namespace robust
