// Late answers soak: one station, two tags of the same shape read in turn,
// while about one answer in a hundred comes late, by 1.2 and by 2 times the
// port's timeout. RTU frames carry no transaction id, so a late answer taken
// by the next read would hand it the other tag's values. Counts the reads
// that returned 1 with values other than the station holds.
//
//   robust_late_soak --mbsim PATH --lib PATH [--reads N] [--timeout MS]
//                    [--period P] [--line pty|tcp]
//
// Exit 0 when no read returned wrong values, 1 otherwise, 2 for bad options.
#include "bus_host.h"
#include "sim_process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
};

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
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && !o.mbsim.empty() && !o.library.empty() && o.reads > 0 && o.timeoutMs > 0 && o.period >= 2;
}

struct Tag {
    const char* name;
    std::vector<uint16_t> holds;
};

const Tag kTags[] = {{"1@4:0", {0x1111, 0x2222}}, {"1@4:100", {0xAAAA, 0xBBBB}}};

int Main(int argc, char** argv)
{
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::printf("usage: robust_late_soak --mbsim PATH --lib PATH [--reads N] [--timeout MS] [--period P>=2] "
                    "[--line pty|tcp]\n");
        return 2;
    }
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
        return 1;
    }
    HostSettings settings;
    if (o.tcp) {
        settings.protocol = "ModBus RTU Slave(ETH)";
        settings.tcp = sim.Where();
    } else {
        settings.serial = sim.Where();
    }
    settings.timeoutMs = o.timeoutMs;
    settings.retryDelayMs = 1;
    BusHost host;
    if (!host.Start(o.library, settings, error)) {
        std::printf("late soak: %s\n", error.c_str());
        return 1;
    }
    uint64_t packed[2];
    for (int t = 0; t < 2; ++t) {
        packed[t] = host.Tag(kTags[t].name);
        if (packed[t] == PACKED_ADDRESS_INVALID) {
            std::printf("late soak: the driver refused %s\n", kTags[t].name);
            return 1;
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
    std::printf("late soak (%s, timeout %d ms, delays %d and %d ms on requests n x %d and n x %d): "
                "reads %ld, result 1 %ld, failed %ld, wrong values with result 1: %ld, %.1f s\n",
                o.tcp ? "tcp" : "pty", o.timeoutMs, shortDelay, longDelay, o.period, o.period + 1, o.reads, succeeded,
                failed, wrong, seconds);
    return wrong == 0 ? 0 : 1;
}

} // namespace
} // namespace robust

int main(int argc, char** argv)
{
    return robust::Main(argc, argv);
}
