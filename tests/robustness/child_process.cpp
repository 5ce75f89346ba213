/*
 * Runs a child program with one of its output streams on a pipe and collects that text under a
 * deadline. After Start, ReadUntil waits for a marker while the child keeps running, and Finish
 * reads to the end of the stream and reaps it. Both wait through ReadSome. Reaping sets pid_ to
 * -1, so that Stop and the destructor never signal a process id that is no longer the child's.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

extern char** environ;

namespace robust {
namespace {

constexpr int kStopMs = 5000;

int64_t NowMs()
{
    // The monotonic clock keeps deadlines right when the system time is set.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

enum class Got {
    Bytes,
    End,
    Nothing, // within the time left
};

// One read from fd within `left` ms.
Got ReadSome(int fd, std::string& text, int64_t left)
{
    pollfd p{fd, POLLIN, 0};
    // A poll error also counts as Nothing. A closed pipe wakes poll, and the read of 0 bytes then
    // reports End.
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
        return Got::Nothing;
    }
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
        return Got::End;
    }
    text.append(buf, static_cast<size_t>(n));
    return Got::Bytes;
}

} // namespace

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args, int piped,
                         std::string& error)
{
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) {
        // argv points into the strings of `all`, so it is built only once that vector has stopped
        // growing.
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) {
        error = "no pipe for " + program;
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], piped);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // The stream that is not piped is discarded: with piped 1 that is stderr, otherwise stdout.
    posix_spawn_file_actions_addopen(&actions, piped == 1 ? 2 : 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end, the pipe would never report its end, even after the
    // child exited.
    close(fds[1]);
    pipe_ = fds[0];
    if (spawned != 0) {
        pid_ = -1;
        error = "cannot start " + program;
        return false;
    }
    return true;
}

bool ChildProcess::ReadUntil(const std::string& marker, std::string& text, int ms)
{
    const int64_t deadline = NowMs() + ms;
    // The text is searched before any read, so a marker already there returns at once. Output
    // behind the marker stays in text.
    while (text.find(marker) == std::string::npos) {
        if (ReadSome(pipe_, text, deadline - NowMs()) != Got::Bytes) {
            return false;
        }
    }
    return true;
}

int ChildProcess::Finish(std::string& text, int ms)
{
    const int64_t deadline = NowMs() + ms;
    Got got = Got::Bytes;
    while (got == Got::Bytes) {
        // Draining before waitpid lets a child blocked on a full pipe go on and exit.
        got = ReadSome(pipe_, text, deadline - NowMs());
    }
    if (pid_ <= 0) {
        return -1;
    }
    const bool late = got == Got::Nothing;
    if (late) {
        kill(pid_, SIGKILL);
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // An exit code of 3 returns 3; a child that ran late or died from a signal gives -1.
    return !late && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Stop()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        std::string rest;
        // Allows kStopMs for an orderly end, after which Finish kills the child.
        Finish(rest, kStopMs);
    }
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (pipe_ >= 0) {
        close(pipe_);
    }
}

} // namespace robust
