#include "os/process.h"

#include <csignal>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace mbhost {

bool StartProcess(std::string&)
{
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

bool IsLiveTerminal(std::FILE* out) { return isatty(fileno(out)) != 0; }

TimeOfDay LocalTimeOfDay()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_usec / 1000)};
}

} // namespace mbhost
