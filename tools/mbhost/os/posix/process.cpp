#include "os/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace mbhost {

namespace {

volatile std::sig_atomic_t gStop = 0; // the signal that asked for the stop

void OnStop(int signal)
{
    if (gStop != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    gStop = signal;
}

bool gOutputClosed = false;

// A closed standard stream gets the null device, so that the next open
// (a serial device) cannot take its number.
bool FillIfClosed(int fd, int flags)
{
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
        return false;
    }
    int null = open("/dev/null", flags | O_CLOEXEC);
    if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
    }
    return true;
}

struct SignalName {
    int signal;
    const char* name;
};

constexpr SignalName kSignalNames[] = {
    {SIGINT, "Ctrl-C (SIGINT)"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP (the terminal hung up)"}};

} // namespace

bool StartProcess(std::string&)
{
    FillIfClosed(STDIN_FILENO, O_RDONLY);
    gOutputClosed = FillIfClosed(STDOUT_FILENO, O_WRONLY);
    FillIfClosed(STDERR_FILENO, O_WRONLY);
    std::signal(SIGPIPE, SIG_IGN);
    // No SA_RESTART: a wait on the line returns, and its deadline still holds.
    struct sigaction stop { };
    stop.sa_handler = OnStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    // A hang-up is a stop like SIGTERM, unless it was ignored (nohup).
    struct sigaction before { };
    if (sigaction(SIGHUP, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
        sigaction(SIGHUP, &stop, nullptr);
    }
    return true;
}

bool StandardOutputClosed()
{
    return gOutputClosed;
}

bool StopRequested()
{
    return gStop != 0;
}

int StopSignal()
{
    return gStop;
}

std::string StopSignalName(int signal)
{
    for (const SignalName& row : kSignalNames) {
        if (row.signal == signal) {
            return row.name;
        }
    }
    return "signal " + std::to_string(signal);
}

bool IsLiveTerminal(std::FILE* out)
{
    return isatty(fileno(out)) != 0;
}

TimeOfDay LocalTimeOfDay()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_usec / 1000)};
}

LocalTime ToLocalTime(std::chrono::system_clock::time_point at)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    time_t seconds = static_cast<time_t>(ms / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    LocalTime out;
    out.year = local.tm_year + 1900;
    out.month = local.tm_mon + 1;
    out.day = local.tm_mday;
    out.clock = {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms % 1000)};
    out.utcOffsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
    return out;
}

namespace {

ssize_t TakeWrite(void* cookie, const char* bytes, size_t n)
{
    static_cast<DebugOutputCapture*>(cookie)->Take(bytes, n);
    return static_cast<ssize_t>(n);
}

} // namespace

// The driver writes to the C runtime's `stderr`, which is this process's
// (glibc lets a program set it): for the time of a call it is a stream
// whose writes come here, so nothing reaches descriptor 2.
DebugOutputCapture::DebugOutputCapture(Sink sink) : sink_(std::move(sink))
{
    cookie_io_functions_t io{};
    io.write = TakeWrite;
    stream_ = fopencookie(this, "w", io);
    if (stream_ != nullptr) {
        std::setvbuf(stream_, nullptr, _IONBF, 0);
    }
}

DebugOutputCapture::~DebugOutputCapture()
{
    End();
    if (stream_ != nullptr) {
        std::fclose(stream_);
    }
}

void DebugOutputCapture::Begin()
{
    if (stream_ != nullptr && saved_ == nullptr) {
        saved_ = stderr;
        stderr = stream_;
    }
}

void DebugOutputCapture::End()
{
    if (saved_ == nullptr) {
        return;
    }
    std::fflush(stream_);
    stderr = saved_;
    saved_ = nullptr;
    std::size_t end = 0;
    while ((end = pending_.find('\n')) != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        sink_(line);
    }
}

bool StdoutCapture::Begin()
{
    int ends[2];
    std::fflush(stdout);
    if (saved_ >= 0 || pipe(ends) != 0) {
        return false;
    }
    // A full pipe fails the driver's write rather than stopping the process.
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    saved_ = dup(STDOUT_FILENO);
    if (saved_ < 0 || dup2(ends[1], STDOUT_FILENO) < 0) {
        close(ends[0]);
        close(ends[1]);
        if (saved_ >= 0) {
            close(saved_);
        }
        saved_ = -1;
        return false;
    }
    close(ends[1]);
    pipe_ = ends[0];
    return true;
}

std::string StdoutCapture::End()
{
    std::string text;
    if (saved_ < 0) {
        return text;
    }
    std::fflush(stdout);
    std::clearerr(stdout);
    dup2(saved_, STDOUT_FILENO); // the last write end closes: the read below ends
    close(saved_);
    saved_ = -1;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(pipe_, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe_);
    pipe_ = -1;
    return text;
}

} // namespace mbhost
