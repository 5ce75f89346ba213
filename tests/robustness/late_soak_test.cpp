// Late answers soak. RTU frames carry no transaction id, so a late answer
// taken by a later call of the same shape hands it another request's values
// or reports a write done that was never made. Two parts, each counting the
// values returned with result 1 that differ from what the station holds:
//
// The sweep: for each lateness D from 1.1 to 10 port timeouts, episodes on a
// fresh bus (late_sweep.h): reads of same-shape tags, 06 and 16 writes of the
// same shape, the user-defined command, three tags of two shapes; the next
// request lost, the one after it lost, or none; foreign bytes after the late
// request; a station that queues or drops what comes while it is busy. Each
// episode runs with every master in turn (A B C, C B A, ...): this driver,
// other builds of it (--peer) and libmodbus (--libmodbus), and the
// availability table counts, per lateness and fault, the calls each returned
// with the right values and with wrong ones.
//
// The stream: one station, two same-shape tags read in turn while about one
// answer in a hundred comes late, by 1.2 and by 2 times the port's timeout;
// with this driver and each peer.
//
//   robust_late_soak --mbsim PATH --lib PATH [--peer NAME=PATH]...
//                    [--libmodbus PATH [--libmodbus-resends N,N...]] [--line pty|tcp] [--timeout MS] [--steps N] [--lateness X,X,...]
//                    [--reads N] [--period P] [--logs DIR] [--episodes FILE] [--kind NAME]...
//                    [--heard-first 1]
//
// --steps: values of D in the sweep (30; 0: no sweep); --lateness: these
// multiples of the timeout instead; --reads: reads of the stream (10000; 0:
// none); --libmodbus-resends: one libmodbus master per count of resends
// after a failed request (0, the default: one request a call, as libmodbus
// makes it); --logs: keep every episode's mbsim --verbose log there, named
// by line, kind, fault, model, D and master; --episodes: one CSV line per
// episode and master; --kind: only episodes of these kinds ("three tags");
// --heard-first 1: each episode reads another register first, uncounted, so
// the station has answered once before it falls behind.
// Exit 0 when this driver returned no wrong value, 1 otherwise, 2 for bad
// options. The peers' figures never decide it.
#include "bus_host.h"
#include "late_master.h"
#include "late_sweep.h"
#include "late_table.h"
#include "sim_process.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace robust {
namespace {

struct Engine {
    std::string name;
    std::string library;
};

struct Options {
    std::string mbsim;
    std::vector<Engine> engines; // this driver first, then its peers
    std::string libmodbus;       // the native libmodbus master, or none
    std::vector<int> libmodbusResends = {0};
    long reads = 10000;
    int timeoutMs = 50;
    int period = 200; // each of the two delays falls on every period-th request (and period+1-th)
    bool tcp = false;
    int steps = 30;
    std::vector<double> lateness; // multiples of the timeout; empty: `steps` of them from 1.1 to 10
    std::string logs;
    std::string episodes;
    std::vector<std::string> kinds; // empty: every kind
    bool heardFirst = false;
};

constexpr double kFirstLateness = 1.1;
constexpr double kLastLateness = 10.0;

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

bool ParseCounts(const std::string& text, std::vector<int>& out)
{
    out.clear();
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        char* end = nullptr;
        const long v = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || v < 0 || v > 10) {
            return false;
        }
        out.push_back(static_cast<int>(v));
    }
    return !out.empty();
}

bool ParseOptions(int argc, char** argv, Options& o)
{
    std::string library;
    std::vector<Engine> peers;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--mbsim") {
            o.mbsim = value;
        } else if (name == "--lib") {
            library = value;
        } else if (name == "--peer" && value.find('=') != std::string::npos) {
            peers.push_back({value.substr(0, value.find('=')), value.substr(value.find('=') + 1)});
        } else if (name == "--libmodbus") {
            o.libmodbus = value;
        } else if (name == "--libmodbus-resends" && ParseCounts(value, o.libmodbusResends)) {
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
        } else if (name == "--logs") {
            o.logs = value;
        } else if (name == "--episodes") {
            o.episodes = value;
        } else if (name == "--heard-first" && (value == "0" || value == "1")) {
            o.heardFirst = value == "1";
        } else if (name == "--kind") {
            o.kinds.push_back(value);
        } else if (name != "--lateness" || !ParseList(value, o.lateness)) {
            return false;
        }
    }
    o.engines.push_back({"mbrtu", library});
    o.engines.insert(o.engines.end(), peers.begin(), peers.end());
    if (o.lateness.empty()) {
        for (int i = 0; i < o.steps; ++i) {
            o.lateness.push_back(o.steps == 1 ? kFirstLateness
                                              : kFirstLateness + (kLastLateness - kFirstLateness) * i / (o.steps - 1));
        }
    }
    return argc % 2 == 1 && !o.mbsim.empty() && !library.empty() && o.reads >= 0 && o.timeoutMs > 0 && o.period >= 2 &&
           o.steps >= 0;
}

struct Tag {
    const char* name;
    std::vector<uint16_t> holds;
};

const Tag kTags[] = {{"1@4:0", {0x1111, 0x2222}}, {"1@4:100", {0xAAAA, 0xBBBB}}};

// The stream with one engine; the number of wrong values, or -1 when it could not run.
long RunStream(const Options& o, const Engine& engine)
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
    if (!host.Start(engine.library, settings, error)) {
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
    std::printf("late stream, %s (%s, timeout %d ms, delays %d and %d ms on requests n x %d and n x %d): "
                "reads %ld, result 1 %ld, failed %ld, wrong values with result 1: %ld, %.1f s\n",
                engine.name.c_str(), o.tcp ? "tcp" : "pty", o.timeoutMs, shortDelay, longDelay, o.period, o.period + 1,
                o.reads, succeeded, failed, wrong, seconds);
    return wrong;
}

// Where an episode's mbsim log goes: one file reused, or one per episode.
std::string LogFile(const Options& o, const SweepEpisode& e, double x, const std::string& master)
{
    if (o.logs.empty()) {
        return "/tmp/robust_late_sweep." + std::to_string(getpid()) + ".log";
    }
    std::string name = std::string(o.tcp ? "tcp" : "pty") + "-" + KindName(e.kind) + "-" + FaultName(e.fault) + "-" +
                       ModelName(e.model);
    char d[16];
    std::snprintf(d, sizeof d, "-%.2f-", x);
    name += d + master + ".log";
    for (char& c : name) {
        c = c == ' ' ? '_' : c;
    }
    return o.logs + "/" + name;
}

// The sweep with every master; the first one's wrong values, or -1.
long RunSweep(const Options& o)
{
    std::vector<std::unique_ptr<LateMaster>> masters;
    std::vector<std::string> names;
    for (const Engine& e : o.engines) {
        masters.push_back(DriverMaster(e.name, e.library));
    }
    for (size_t i = 0; !o.libmodbus.empty() && i < o.libmodbusResends.size(); ++i) {
        masters.push_back(LibmodbusMaster(o.libmodbus, o.libmodbusResends[i]));
    }
    for (const auto& m : masters) {
        names.push_back(m->Name());
    }
    SweepTable table(names);
    SweepLine line{o.mbsim, o.tcp, o.timeoutMs, "", o.heardFirst};
    const auto start = std::chrono::steady_clock::now();
    long episodes = 0;
    for (double x : o.lateness) {
        const int lateMs = static_cast<int>(x * o.timeoutMs + 0.5);
        for (const SweepEpisode& e : SweepEpisodes()) {
            if (!o.kinds.empty() && std::find(o.kinds.begin(), o.kinds.end(), KindName(e.kind)) == o.kinds.end()) {
                continue;
            }
            // Every other episode in reverse order: no master always goes first.
            const bool reverse = episodes++ % 2 == 1;
            for (size_t k = 0; k < masters.size(); ++k) {
                const size_t m = reverse ? masters.size() - 1 - k : k;
                line.logFile = LogFile(o, e, x, names[m]);
                const EpisodeOutcome outcome = RunEpisode(line, *masters[m], e, lateMs);
                if (!outcome.error.empty()) {
                    std::printf("late sweep: %s, %s %s %s at D = %.2f T: %s\n", names[m].c_str(), KindName(e.kind),
                                FaultName(e.fault), ModelName(e.model), x, outcome.error.c_str());
                    return -1;
                }
                table.Add({x, e, m, outcome});
            }
        }
    }
    if (o.logs.empty()) {
        unlink(line.logFile.c_str());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const char* where = o.tcp ? "tcp" : "pty";
    std::printf("late sweep, availability (%s, T = %d ms): calls that returned 1 with the right values / with "
                "wrong ones%s\n",
                where, o.timeoutMs,
                o.libmodbus.empty() ? "" : "; libmodbus makes no 0x6C call: beside it, mbrtu on its episodes");
    table.PrintAvailability(stdout);
    std::printf("late sweep, by case (%s):\n", where);
    table.PrintCases(stdout);
    if (names.size() > 1) {
        std::printf("late sweep, latenesses where %s has fewer right answers than a peer (%s):\n", names[0].c_str(),
                    where);
        if (table.PrintShortfalls(stdout) == 0) {
            std::printf("  none\n");
        }
    }
    if (!o.episodes.empty()) {
        std::FILE* csv = std::fopen(o.episodes.c_str(), "a");
        if (csv != nullptr) {
            table.WriteEpisodes(csv, where);
            std::fclose(csv);
        }
    }
    const long wrong = table.Wrong();
    std::printf("late sweep (%s, timeout %d ms, D from %.2f to %.2f x the timeout, %zu values, %ld episodes, "
                "%zu masters): wrong values with result 1: %ld, %.1f s\n",
                where, o.timeoutMs, o.lateness.front(), o.lateness.back(), o.lateness.size(), episodes, masters.size(),
                wrong, seconds);
    return wrong;
}

int Main(int argc, char** argv)
{
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::printf("usage: robust_late_soak --mbsim PATH --lib PATH [--peer NAME=PATH]... [--libmodbus PATH "
                    "[--libmodbus-resends N,N...]] "
                    "[--line pty|tcp] [--timeout MS] [--steps N] [--lateness X,X,...] [--reads N] [--period P>=2] "
                    "[--logs DIR] [--episodes FILE] [--kind NAME]... [--heard-first 1]\n");
        return 2;
    }
    std::fflush(stdout);
    const long swept = o.lateness.empty() ? 0 : RunSweep(o);
    std::fflush(stdout);
    long streamed = 0;
    for (size_t i = 0; o.reads > 0 && i < o.engines.size(); ++i) {
        const long wrong = RunStream(o, o.engines[i]);
        streamed = i == 0 ? wrong : streamed;
        std::fflush(stdout);
    }
    return swept == 0 && streamed == 0 ? 0 : 1;
}

} // namespace
} // namespace robust

int main(int argc, char** argv)
{
    return robust::Main(argc, argv);
}
