// mbsim: Modbus RTU stations on a pty, a serial device or TCP.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "build_id.h"
#include "bus.h"
#include "config_error.h"
#include "control.h"
#include "dump.h"
#include "options.h"
#include "simulator.h"
#include "stats.h"
#include "transport.h"

namespace mbsim {
namespace {

volatile sig_atomic_t g_stop = 0; // set by the signal handler only
void OnSignal(int)
{
    g_stop = 1;
}

// The dump's file is opened at start, so that a bad path is told before the run.
FILE* OpenDump(const Options& options)
{
    if (options.dump_file.empty())
        return stdout;
    FILE* file = std::fopen(options.dump_file.c_str(), "w");
    if (!file)
        throw ConfigError("--dump: cannot write " + options.dump_file + ": " + std::strerror(errno));
    return file;
}

// False when the file cannot be written, with the reason on stderr.
bool WriteDump(const Options& options, const Bus& bus, FILE* file)
{
    const bool written = std::fputs(DumpText(bus).c_str(), file) >= 0;
    if (file == stdout)
        return written;
    if (std::fclose(file) == 0 && written)
        return true;
    std::fprintf(stderr, "mbsim: cannot write the dump to %s: %s\n", options.dump_file.c_str(), std::strerror(errno));
    return false;
}

int Main(int argc, char** argv)
{
    Options options;
    Bus bus;
    Line line;
    FILE* dump = nullptr;
    std::unique_ptr<ControlChannel> control;
    try {
        options = ParseCommandLine(argc, argv);
        if (options.help || options.version) {
            std::fputs(options.help ? UsageText().c_str() : (VersionText() + "\n").c_str(), stdout);
            return 0;
        }
        if (options.strict_line && options.transport != Options::Transport::Pty)
            throw ConfigError("--strict-line compares the settings a master sets on mbsim's pty; on a serial "
                              "device or TCP the line itself decides");
        BuildBus(options, bus);
        line = OpenLine(options);
        if (!options.control.empty())
            control = std::make_unique<ControlChannel>(options.control, bus, options.seed);
        if (options.dump)
            dump = OpenDump(options);
    } catch (const ConfigError& e) {
        CloseLine(line);
        std::fprintf(stderr, "mbsim: %s\n", e.what());
        return 2;
    }

    // Signals are blocked except while waiting, so none is missed between
    // the check of g_stop and the wait.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    struct sigaction action { };
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::printf("mbsim: %s\n", line.announce.c_str());
    std::fflush(stdout);
    int rc = Simulator(options, bus, line, g_stop, control.get()).Run();
    control.reset();
    CloseLine(line);
    if (options.stats)
        std::fputs(StatsText(bus).c_str(), stdout);
    if (dump && !WriteDump(options, bus, dump))
        rc = 1;
    std::fflush(stdout);
    return rc;
}

} // namespace
} // namespace mbsim

int main(int argc, char** argv)
{
    return mbsim::Main(argc, argv);
}
