#include "os/process.h"

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace mbhost {

bool StartProcess(std::string&)
{
    std::signal(SIGPIPE, SIG_IGN);
    return true;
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

std::string IsoLocalTime()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    char stamp[40];
    char zone[8];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local); // +0200
    std::string text = stamp;
    char ms[16];
    std::snprintf(ms, sizeof ms, ".%03d", static_cast<int>(now.tv_usec / 1000));
    std::string offset = zone;
    return text + ms + (offset.size() == 5 ? offset.substr(0, 3) + ":" + offset.substr(3) : "Z");
}

void StderrMute::Begin()
{
    if (saved_ >= 0) {
        return;
    }
    std::fflush(stderr);
    int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    saved_ = nowhere < 0 ? -1 : dup(STDERR_FILENO);
    if (saved_ >= 0 && dup2(nowhere, STDERR_FILENO) < 0) {
        close(saved_);
        saved_ = -1;
    }
    if (nowhere >= 0) {
        close(nowhere);
    }
}

void StderrMute::End()
{
    if (saved_ < 0) {
        return;
    }
    std::fflush(stderr);
    std::clearerr(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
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
