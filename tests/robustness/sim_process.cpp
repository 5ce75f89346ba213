/*
 * Runs the simulator as a child process, with one pipe to its standard input and one from its
 * standard output, and parses the statistics it prints. Start must come first: it spawns the
 * program and takes the listening place from the first line printed. Ask then sends one command at
 * a time and collects the reply, and Stop ends the child and returns the rest of its output. What
 * was read but not yet handed out waits in pending_, which all three share.
 */
#include "sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

extern char** environ;

namespace robust {
namespace {

// Also bounds the wait for each reply in Ask.
constexpr int kStartMs = 5000;
constexpr int kStopMs = 5000;

int64_t NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Appends what arrives on fd until `done` says so, end of file, or the deadline.
template <typename Done> void ReadUntil(int fd, std::string& text, int64_t deadline, Done done)
{
    // The test comes before any wait, so text that already holds what is sought returns without
    // reading.
    while (!done(text)) {
        const int64_t left = deadline - NowMs();
        pollfd p{fd, POLLIN, 0};
        // The deadline is checked first because poll takes a negative timeout as no limit.
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
            return;
        }
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            return;
        }
        text.append(buf, static_cast<size_t>(n));
    }
}

} // namespace

// Lines that fit neither pattern are skipped. "3 5 0 0 5 0 0" gives station 3 five requests and
// five faulted; the result is true only once the bus line was found, so cut-off output is noticed.
bool ParseSimStats(const std::string& text, SimStats& out)
{
    out = SimStats{};
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        SimStation s;
        unsigned id = 0;
        if (std::sscanf(line.c_str(), "%u %u %u %u %u %u %u", &id, &s.requests, &s.answers, &s.exceptions, &s.faulted,
                        &s.broadcasts, &s.crcErrors) == 7) {
            out.stations[id] = s;
        } else if (std::sscanf(line.c_str(), "bus: frames %u, bad CRC %u", &out.frames, &out.badCrc) == 2) {
            out.complete = true;
        }
    }
    return out.complete;
}

bool SimProcess::Start(const std::string& program, const std::vector<std::string>& args, std::string& error,
                       const std::string& stderrFile)
{
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of `all`, which must stay unchanged until the spawn.
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int out[2];
    int in[2];
    if (pipe(out) != 0 || pipe(in) != 0) {
        error = "no pipe for mbsim";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    if (!stderrFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are closed here: with out[1] still open in this process, reading out_ would
    // never reach end of file.
    close(out[1]);
    close(in[0]);
    out_ = out[0];
    in_ = in[1];
    if (spawned != 0) {
        pid_ = -1;
        error = "cannot start " + program;
        return false;
    }
    std::string first;
    ReadUntil(out_, first, NowMs() + kStartMs, [](const std::string& t) { return t.find('\n') != std::string::npos; });
    const std::string pty = "mbsim: pty ";
    const std::string tcp = "mbsim: tcp ";
    const std::string serial = "mbsim: serial ";
    const size_t end = first.find('\n');
    // On this failure the child may still run; pid_ stays set, so the destructor kills it.
    if (end == std::string::npos) {
        error = "mbsim did not say where it listens";
        return false;
    }
    const std::string line = first.substr(0, end);
    // Output that arrived behind the first line is kept for Ask or Stop.
    pending_ = first.substr(end + 1);
    if (line.compare(0, pty.size(), pty) == 0) {
        where_ = line.substr(pty.size());
    } else if (line.compare(0, tcp.size(), tcp) == 0) {
        where_ = line.substr(tcp.size());
    } else if (line.compare(0, serial.size(), serial) == 0) {
        where_ = line.substr(serial.size());
    } else {
        error = "unexpected first line from mbsim: " + line;
        return false;
    }
    return true;
}

bool SimProcess::Ask(const std::string& command, std::string& answer)
{
    answer.clear();
    const std::string line = command + "\n";
    if (in_ < 0 || write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        return false;
    }
    // The answer ends with a line "ok", or is one line "error: WHY".
    const auto last = [](const std::string& t) {
        if (t.empty() || t.back() != '\n') {
            return std::string();
        }
        // The search starts before the final newline: in "a\nok\n" it finds index 1 and returns
        // "ok\n".
        const size_t from = t.rfind('\n', t.size() - 2);
        return t.substr(from == std::string::npos ? 0 : from + 1);
    };
    const auto ended = [&](const std::string& t) {
        const std::string l = last(t);
        return l == "ok\n" || l.compare(0, 7, "error: ") == 0;
    };
    ReadUntil(out_, pending_, NowMs() + kStartMs, ended);
    answer.swap(pending_);
    return last(answer) == "ok\n";
}

int SimProcess::Stop(std::string& output)
{
    output.swap(pending_);
    pending_.clear();
    if (in_ >= 0) {
        close(in_);
        in_ = -1;
    }
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, SIGTERM);
    const int64_t deadline = NowMs() + kStopMs;
    // Reads to end of file, so the child cannot block on a full pipe while printing its last
    // output. The wait for its exit shares this deadline.
    ReadUntil(out_, output, deadline, [](const std::string&) { return false; });
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (NowMs() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        usleep(2000);
    }
    pid_ = -1;
    // A child ended by a signal, SIGTERM included, gives -1; only a normal exit yields its own
    // code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

SimProcess::~SimProcess()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) {
        close(out_);
    }
    if (in_ >= 0) {
        close(in_);
    }
}

} // namespace robust
