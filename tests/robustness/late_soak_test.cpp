// Late answers soak. RTU frames carry no transaction id, so a late answer
// taken by a later call of the same shape hands it another request's values
// or reports a write done that was never made. Two parts, each counting the
// values returned with result 1 that differ from what the station holds:
//
// The sweep: for each lateness D from 1.1 to 5 port timeouts, episodes on a
// fresh bus (late_sweep.h): reads of same-shape tags, 06 and 16 writes of the
// same shape, the user-defined command; the next request lost, the one after
// it lost, or none.
//
// The stream: one station, two same-shape tags read in turn while about one
// answer in a hundred comes late, by 1.2 and by 2 times the port's timeout.
//
//   robust_late_soak --mbsim PATH --lib PATH [--line pty|tcp] [--timeout MS]
//                    [--steps N] [--lateness X,X,...] [--reads N] [--period P]
//
// --steps: values of D in the sweep (30; 0: no sweep); --lateness: these
// multiples of the timeout instead; --reads: reads of the stream (10000; 0:
// none). Exit 0 when no value was wrong, 1 otherwise, 2 for bad options.
#include "bus_host.h"
#include "late_sweep.h"
#include "sim_process.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace robust {
namespace {

struct Options {
    std::string mbsim;
    std::string library;
    long reads = 10000;
    int timeoutMs = 50;
    int period = 200; // each of the two delays falls on every period-th request (and period+1-th)
    bool tcp = false;
    int steps = 30;
    std::vector<double> lateness; // multiples of the timeout; empty: `steps` of them from 1.1 to 5
};

constexpr double kFirstLateness = 1.1;
constexpr double kLastLateness = 5.0;

bool ParseList(const std::string& text, std::vector<double>& out)
{
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        const double v = std::strtod(item.c_str(), &end);
        if (item.empty() || *end != '\0' || v <= 0) {
            return false;
        }
        out.push_back(v);
    }
    return !out.empty();
}

bool ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--mbsim") {
            o.mbsim = value;
        } else if (name == "--lib") {
            o.library = value;
        } else if (name == "--reads") {
            o.reads = std::atol(value.c_str());
        } else if (name == "--timeout") {
            o.timeoutMs = std::atoi(value.c_str());
        } else if (name == "--period") {
            o.period = std::atoi(value.c_str());
        } else if (name == "--line" && (value == "pty" || value == "tcp")) {
            o.tcp = value == "tcp";
        } else if (name == "--steps") {
            o.steps = std::atoi(value.c_str());
        } else if (name != "--lateness" || !ParseList(value, o.lateness)) {
            return false;
        }
    }
    if (o.lateness.empty()) {
        for (int i = 0; i < o.steps; ++i) {
            o.lateness.push_back(o.steps == 1 ? kFirstLateness
                                              : kFirstLateness + (kLastLateness - kFirstLateness) * i / (o.steps - 1));
        }
    }
    return argc % 2 == 1 && !o.mbsim.empty() && !o.library.empty() && o.reads >= 0 && o.timeoutMs > 0 &&
           o.period >= 2 && o.steps >= 0;
}

struct Tag {
    const char* name;
    std::vector<uint16_t> holds;
};

const Tag kTags[] = {{"1@4:0", {0x1111, 0x2222}}, {"1@4:100", {0xAAAA, 0xBBBB}}};

// The stream; the number of wrong values, or -1 when it could not run.
long RunStream(const Options& o)
{
    const int shortDelay = o.timeoutMs * 6 / 5;
    const int longDelay = o.timeoutMs * 2;
    std::vector<std::string> args = {
        "--station", "1",
        "--set",     "1:hr:0=0x1111,0x2222",
        "--set",     "1:hr:100=0xAAAA,0xBBBB",
        "--fault",   "1:delay:" + std::to_string(shortDelay) + "@" + std::to_string(o.period),
        "--fault",   "1:delay:" + std::to_string(longDelay) + "@" + std::to_string(o.period + 1)};
    if (o.tcp) {
        args.push_back("--tcp-listen");
        args.push_back("0");
    }
    SimProcess sim;
    std::string error;
    if (!sim.Start(o.mbsim, args, error)) {
        std::printf("late soak: %s\n", error.c_str());
        return -1;
    }
    HostSettings settings = SettingsForLine(sim.Where(), o.tcp);
    settings.timeoutMs = o.timeoutMs;
    settings.retryDelayMs = 1;
    BusHost host;
    if (!host.Start(o.library, settings, error)) {
        std::printf("late soak: %s\n", error.c_str());
        return -1;
    }
    uint64_t packed[2];
    for (int t = 0; t < 2; ++t) {
        packed[t] = host.Tag(kTags[t].name);
        if (packed[t] == PACKED_ADDRESS_INVALID) {
            std::printf("late soak: the driver refused %s\n", kTags[t].name);
            return -1;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    long succeeded = 0, failed = 0, wrong = 0;
    std::vector<uint16_t> values(2);
    for (long i = 0; i < o.reads; ++i) {
        const Tag& tag = kTags[i % 2];
        values.assign(2, 0xEEEE);
        if (host.Read(packed[i % 2], values.data(), 2) != 1) {
            ++failed;
        } else if (values != tag.holds) {
            ++wrong;
            ++succeeded;
        } else {
            ++succeeded;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string stats;
    sim.Stop(stats);
    std::printf("late stream (%s, timeout %d ms, delays %d and %d ms on requests n x %d and n x %d): "
                "reads %ld, result 1 %ld, failed %ld, wrong values with result 1: %ld, %.1f s\n",
                o.tcp ? "tcp" : "pty", o.timeoutMs, shortDelay, longDelay, o.period, o.period + 1, o.reads, succeeded,
                failed, wrong, seconds);
    return wrong;
}

// The sweep, a line per kind and loss; the number of wrong values, or -1.
long RunSweep(const Options& o)
{
    SweepLine line{o.mbsim, o.library, o.tcp, o.timeoutMs,
                   "/tmp/robust_late_sweep." + std::to_string(getpid()) + ".log"};
    const auto start = std::chrono::steady_clock::now();
    long wrong = 0;
    long episodes = 0;
    for (SweepKind kind : SweepKinds()) {
        for (SweepLoss loss : SweepLosses()) {
            EpisodeOutcome sum;
            std::string where;
            for (double x : o.lateness) {
                const int lateMs = static_cast<int>(x * o.timeoutMs + 0.5);
                const EpisodeOutcome e = RunEpisode(line, kind, loss, lateMs);
                if (!e.error.empty()) {
                    std::printf("late sweep: %s\n", e.error.c_str());
                    unlink(line.logFile.c_str());
                    return -1;
                }
                ++episodes;
                sum.calls += e.calls;
                sum.succeeded += e.succeeded;
                sum.wrong += e.wrong;
                if (e.wrong > 0) {
                    char at[24];
                    std::snprintf(at, sizeof at, "%s%.2f", where.empty() ? "" : " ", x);
                    where += at;
                }
            }
            std::printf("  %-12s %-19s calls %4d, result 1 %4d, wrong values with result 1: %d%s%s%s\n", KindName(kind),
                        LossName(loss), sum.calls, sum.succeeded, sum.wrong,
                        where.empty() ? "" : " (D = ", where.c_str(), where.empty() ? "" : " x the timeout)");
            wrong += sum.wrong;
        }
    }
    unlink(line.logFile.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("late sweep (%s, timeout %d ms, D from %.2f to %.2f x the timeout, %zu values, %ld episodes): "
                "wrong values with result 1: %ld, %.1f s\n",
                o.tcp ? "tcp" : "pty", o.timeoutMs, o.lateness.front(), o.lateness.back(), o.lateness.size(), episodes,
                wrong, seconds);
    return wrong;
}

int Main(int argc, char** argv)
{
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::printf("usage: robust_late_soak --mbsim PATH --lib PATH [--line pty|tcp] [--timeout MS] [--steps N] "
                    "[--lateness X,X,...] [--reads N] [--period P>=2]\n");
        return 2;
    }
    std::fflush(stdout);
    const long swept = o.lateness.empty() ? 0 : RunSweep(o);
    std::fflush(stdout);
    const long streamed = o.reads > 0 ? RunStream(o) : 0;
    return swept == 0 && streamed == 0 ? 0 : 1;
}

} // namespace
} // namespace robust

int main(int argc, char** argv)
{
    return robust::Main(argc, argv);
}
