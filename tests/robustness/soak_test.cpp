// Soak: one record polls a large table on a bus of twelve stations, ten of
// which misbehave on every Nth request, each in its own way, for a fixed
// number of transactions. At the end every failure must be accounted for:
// the driver's ErrCnt totals and the failed calls against the faults mbsim
// applied, the values read against what the stations hold, each lamp and
// fault bit against the last call, and the process memory against what it
// was after the warm-up.
//
//   robust_soak --mbsim PATH --lib PATH [--transactions N] [--timeout MS]
//               [--period P] [--seed S] [--memory-check off]
//
// Exit 0 when everything adds up, 1 otherwise, 2 for bad options.
#include "bus_host.h"
#include "sim_process.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace robust {
namespace {

constexpr int kStations = 12;
constexpr long kProgressFrom = 100000; // long runs tell how far they are

// What each faulty station does, and how the driver must show it. A
// station's faults never fall on two requests in a row (periods >= 2), so a
// resend always meets a good answer.
enum class Effect {
    None,        // the answer is still usable
    Bad,         // BadAnswer, resent, the call succeeds
    Short,       // ShortAnswer, resent, the call succeeds
    Silent,      // NoEcho and EchoReadFail, the call fails
    NoAnswer,    // NoAnswer, resent, the call fails all the same
    EchoRefused, // the call fails, counters and lamp untouched
    Exception,   // ShortAnswer, no resend: the call fails
};

struct FaultRow {
    int station;
    const char* kind;
    Effect effect;
};

constexpr FaultRow kFaults[] = {
    {1, "bad-crc", Effect::Bad},           {2, "silent", Effect::Silent},         {3, "truncate:2", Effect::Short},
    {4, "wrong-function", Effect::Bad},    {5, "exception:6", Effect::Exception}, {6, "station-only", Effect::NoAnswer},
    {7, "garbage:4", Effect::None},        {8, "trailing:3", Effect::None},       {9, "bad-count", Effect::Bad},
    {10, "bad-echo", Effect::EchoRefused},
};
constexpr int kCountStation = 9; // bad-count spoils read answers only: it gets reads alone
constexpr int kEchoStation = 10; // bad-echo spoils write answers only: it gets writes alone

// The stations' data, distinct per station so that cross-talk shows.
uint16_t Holding(int s, int i)
{
    return static_cast<uint16_t>(s * 1009 + i * 31);
}
uint16_t Input(int s, int i)
{
    return static_cast<uint16_t>(s * 7919 + i * 13);
}
uint16_t Coil(int s, int i)
{
    return (i * 3 + s) % 5 == 0 ? 1 : 0;
}
uint16_t Discrete(int s, int i)
{
    return (i + s) % 3 == 0 ? 1 : 0;
}

constexpr int kHoldingSet = 300;
constexpr int kInputSet = 125;
constexpr int kCoilSet = 40;
constexpr int kDiscreteSet = 16;

std::string SetList(int s, const char* area, int n, uint16_t (*value)(int, int))
{
    std::string text = std::to_string(s) + ":" + area + ":0=";
    for (int i = 0; i < n; ++i) {
        text += (i ? "," : "") + std::to_string(value(s, i));
    }
    return text;
}

struct Options {
    std::string mbsim;
    std::string library;
    long transactions = 4000;
    int timeoutMs = 100;
    int period = 23;
    unsigned seed = 1;
    // Off under valgrind, whose own memory is what RSS shows, and under
    // AddressSanitizer, whose quarantine keeps every freed block a while.
#if defined(__SANITIZE_ADDRESS__)
    bool memory = false;
#else
    bool memory = true;
#endif
};

bool ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--mbsim") {
            o.mbsim = value;
        } else if (name == "--lib") {
            o.library = value;
        } else if (name == "--transactions") {
            o.transactions = std::atol(value);
        } else if (name == "--timeout") {
            o.timeoutMs = std::atoi(value);
        } else if (name == "--period") {
            o.period = std::atoi(value);
        } else if (name == "--memory-check") {
            o.memory = std::string(value) != "off";
        } else if (name == "--seed") {
            o.seed = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && !o.mbsim.empty() && !o.library.empty() && o.transactions > 0 && o.timeoutMs > 0 &&
           o.period >= 2;
}

std::vector<std::string> SimArgs(const Options& o)
{
    // Lenient: the driver reads up to 127 registers per request.
    std::vector<std::string> args = {"--station", "1-" + std::to_string(kStations), "--stats", "--lenient"};
    for (int s = 1; s <= kStations; ++s) {
        for (const std::string& set : {SetList(s, "hr", kHoldingSet, Holding), SetList(s, "ir", kInputSet, Input),
                                       SetList(s, "coil", kCoilSet, Coil), SetList(s, "di", kDiscreteSet, Discrete)}) {
            args.push_back("--set");
            args.push_back(set);
        }
    }
    for (const FaultRow& f : kFaults) {
        args.push_back("--fault");
        args.push_back(std::to_string(f.station) + ":" + f.kind + "@" + std::to_string(o.period + f.station - 1));
    }
    return args;
}

// One call of the poll table.
struct Call {
    int station = 0;
    uint64_t packed = 0;
    bool write = false;
    std::vector<uint16_t> expect; // reads: the station's data; empty: not known
    std::vector<uint16_t> values;
};

// A group runs in order: a write with its read back, or a single read.
struct Group {
    std::vector<Call> calls;
    bool writesBack = false; // calls[0] writes what calls[1] must read
};

// A call of n elements of the register `name` at station s.
Call MakeCall(BusHost& host, int s, const std::string& name, int n, bool write)
{
    Call c;
    c.station = s;
    c.packed = host.Tag(std::to_string(s) + "@" + name);
    c.write = write;
    c.values.resize(static_cast<size_t>(n));
    return c;
}

Call MakeRead(BusHost& host, int s, const std::string& name, int n, uint16_t (*value)(int, int))
{
    Call c = MakeCall(host, s, name, n, false);
    for (int i = 0; i < n; ++i) {
        c.expect.push_back(value(s, i));
    }
    return c;
}

Call MakeWrite(BusHost& host, int s, const std::string& name, int n)
{
    return MakeCall(host, s, name, n, true);
}

std::vector<Group> BuildTable(BusHost& host)
{
    std::vector<Group> table;
    for (int s = 1; s <= kStations; ++s) {
        if (s == kEchoStation) {
            for (auto [name, n] :
                 {std::pair<const char*, int>{"4:1000", 4}, {"4:2000", 1}, {"0:500/X", 1}, {"0:600/X", 9}}) {
                table.push_back({{MakeWrite(host, s, name, n)}});
            }
            continue;
        }
        table.push_back({{MakeRead(host, s, "4:0", 10, Holding)}});
        table.push_back({{MakeRead(host, s, "3:0", kInputSet, Input)}});
        table.push_back({{MakeRead(host, s, "0:0/X", kCoilSet, Coil)}});
        table.push_back({{MakeRead(host, s, "1:0/X", kDiscreteSet, Discrete)}});
        if (s % 3 == 1) {
            table.push_back({{MakeRead(host, s, "4:0", kHoldingSet, Holding)}}); // three chunks
        }
        if (s == kCountStation) {
            continue;
        }
        for (auto [name, n] : {std::pair<const char*, int>{"4:1000", 4}, {"0:500/X", 1}}) {
            Call write = MakeWrite(host, s, name, n);
            Call back = write;
            back.write = false;
            table.push_back({{write, back}, true});
        }
    }
    return table;
}

// The process's memory in kB, from one read of /proc/self/status. VmRSS and
// VmHWM count file pages too: library code, which the kernel maps in blocks
// of up to 64 kB as it is first run (iostreams alone are some hundred kB), so
// they also move with what the reader itself runs. RssAnon is heap, stacks and
// anonymous maps: where a leak shows. The read allocates nothing and runs no
// iostreams, and the first sample is thrown away so that its own code is
// resident before the one after the warm-up.
struct Memory {
    long rss = -1;
    long hwm = -1;
    long anon = -1;
};

long StatusField(const char* text, const char* field)
{
    const char* at = std::strstr(text, field);
    return at != nullptr ? std::atol(at + std::strlen(field)) : -1;
}

Memory SampleMemory()
{
    char text[4096];
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
    if (fd >= 0) {
        close(fd);
    }
    text[n > 0 ? n : 0] = '\0';
    return Memory{StatusField(text, "\nVmRSS:"), StatusField(text, "\nVmHWM:"), StatusField(text, "\nRssAnon:")};
}

struct Totals {
    uint64_t counters[8] = {};
    long calls = 0;
    long failedCalls = 0;
    long wrongValues = 0;
    int lastFailed[kStations + 1] = {}; // the lamp each station must show
};

class Soak {
public:
    Soak(const Options& o, BusHost& host) : o_(o), host_(host), random_(o.seed) { }

    bool Run()
    {
        std::vector<Group> table = BuildTable(host_);
        for (const Group& g : table) {
            for (const Call& c : g.calls) {
                if (c.packed == PACKED_ADDRESS_INVALID) {
                    std::printf("soak: the driver refused a tag of station %d\n", c.station);
                    return false;
                }
            }
        }
        if (!host_.ReadCounters(last_)) {
            return false;
        }
        const long warmUp = std::max(o_.transactions / 4, 1L);
        SampleMemory(); // pages in the sampler's own code
        uint16_t round = 0;
        long nextProgress = o_.transactions / 10;
        while (t_.calls < o_.transactions) {
            std::shuffle(table.begin(), table.end(), random_);
            ++round;
            for (Group& g : table) {
                if (t_.calls >= o_.transactions) {
                    break;
                }
                RunGroup(g, round);
                if (o_.transactions >= kProgressFrom && t_.calls >= nextProgress) {
                    std::printf("soak: %ld calls, %ld failed\n", t_.calls, t_.failedCalls);
                    std::fflush(stdout);
                    nextProgress += o_.transactions / 10;
                }
                if (warm_.rss < 0 && t_.calls >= warmUp) {
                    warm_ = SampleMemory();
                }
            }
        }
        end_ = SampleMemory();
        return true;
    }

    const Totals& Result() const { return t_; }
    // After the warm-up, and when the last call returned.
    const Memory& Sample(bool end) const { return end ? end_ : warm_; }

private:
    void RunGroup(Group& g, uint16_t round)
    {
        if (g.writesBack) {
            Call& write = g.calls[0];
            for (size_t i = 0; i < write.values.size(); ++i) {
                const bool bits = write.values.size() == 1 && ((write.packed >> 8) & 0xFF) == DATA_TYPE_BITS;
                write.values[i] = bits ? (round & 1) : static_cast<uint16_t>(round * 4 + i);
            }
            const bool written = Do(write);
            if (written) {
                g.calls[1].expect = write.values; // in place: the poll loop allocates nothing
            } else {
                g.calls[1].expect.clear();
            }
            if (t_.calls < o_.transactions) {
                Do(g.calls[1]);
            }
            return;
        }
        for (Call& c : g.calls) {
            if (c.write) {
                for (size_t i = 0; i < c.values.size(); ++i) {
                    c.values[i] = static_cast<uint16_t>((round + i) & 1);
                }
            }
            Do(c);
        }
    }

    bool Do(Call& c)
    {
        if (!c.write) {
            std::fill(c.values.begin(), c.values.end(), 0xEEEE);
        }
        const int32_t n = static_cast<int32_t>(c.values.size());
        const int32_t result =
            c.write ? host_.Write(c.packed, c.values.data(), n) : host_.Read(c.packed, c.values.data(), n);
        ++t_.calls;
        if (result != 1) {
            ++t_.failedCalls;
        } else if (!c.write && !c.expect.empty() && c.values != c.expect) {
            ++t_.wrongValues;
            std::printf("soak: call %ld read wrong values from station %d\n", t_.calls, c.station);
        }
        // A refused echo leaves the lamp as the exchange left it: lit only by a link failure.
        t_.lastFailed[c.station] = (result != 1 && c.station != kEchoStation) ? 1 : 0;
        Counters now{};
        host_.ReadCounters(now);
        for (size_t k = 0; k < now.size(); ++k) {
            t_.counters[k] += static_cast<uint16_t>(now[k] - last_[k]);
        }
        last_ = now;
        return result == 1;
    }

    const Options& o_;
    BusHost& host_;
    std::mt19937 random_;
    Totals t_;
    Counters last_{};
    Memory warm_;
    Memory end_;
};

// What the faults mbsim applied must have left in the driver's counters.
struct Expected {
    uint64_t counters[8] = {};
    long failedCalls = 0;
    uint32_t exceptions = 0;
};

Expected FromStats(const SimStats& stats)
{
    Expected e;
    for (const auto& [id, s] : stats.stations) {
        e.counters[kTxCount] += s.requests;
        e.exceptions += s.exceptions;
    }
    for (const FaultRow& f : kFaults) {
        const uint32_t n = stats.stations.count(f.station) ? stats.stations.at(f.station).faulted : 0;
        switch (f.effect) {
        case Effect::Bad:
            e.counters[kBadAnswer] += n;
            break;
        case Effect::Short:
            e.counters[kShortAnswer] += n;
            break;
        case Effect::Silent:
            e.counters[kNoEcho] += n;
            e.counters[kEchoReadFail] += n;
            e.failedCalls += n;
            break;
        case Effect::NoAnswer:
            e.counters[kNoAnswer] += n;
            e.failedCalls += n;
            break;
        case Effect::EchoRefused:
            e.failedCalls += n;
            break;
        case Effect::Exception:
            e.counters[kShortAnswer] += n;
            e.failedCalls += n;
            break;
        case Effect::None:
            break;
        }
    }
    return e;
}

int Check(const Options& o, const Soak& soak, const SimStats& stats, BusHost& host)
{
    const char* names[8] = {"TxCount",     "WriteFail", "NoEcho", "NoAnswer",
                            "ShortAnswer", "BadAnswer", nullptr,  "EchoReadFail"};
    const Totals& t = soak.Result();
    const Expected e = FromStats(stats);
    int failures = 0;
    auto expect = [&](bool ok, const std::string& what) {
        if (!ok) {
            ++failures;
            std::printf("FAIL: %s\n", what.c_str());
        }
    };
    std::printf("calls %ld, failed %ld (faults that must fail a call: %ld), wrong values %ld\n", t.calls, t.failedCalls,
                e.failedCalls, t.wrongValues);
    for (int k = 0; k < 8; ++k) {
        if (names[k] == nullptr) {
            continue;
        }
        std::printf("%-12s driver %10" PRIu64 "  from the faults %10" PRIu64 "\n", names[k], t.counters[k],
                    e.counters[k]);
        expect(t.counters[k] == e.counters[k], std::string(names[k]) + " does not match the faults applied");
    }
    expect(t.failedCalls == e.failedCalls, "failed calls do not match the faults applied");
    expect(t.wrongValues == 0, "values read differ from the stations' data");
    expect(e.exceptions == stats.stations.at(5).faulted, "exceptions other than the injected ones");
    for (const FaultRow& f : kFaults) {
        expect(stats.stations.at(f.station).faulted > 0,
               std::string("no ") + f.kind + " fault applied: run more transactions");
    }
    for (int s = 1; s <= kStations; ++s) {
        const uint16_t lamp = host.Lamp(static_cast<uint8_t>(s));
        const uint16_t bit = host.FaultBit(static_cast<uint8_t>(s));
        expect(lamp == t.lastFailed[s] && bit == t.lastFailed[s],
               "station " + std::to_string(s) + ": lamp " + std::to_string(lamp) + ", fault bit " +
                   std::to_string(bit) + ", last call " + (t.lastFailed[s] ? "failed" : "succeeded"));
    }
    const Memory& warm = soak.Sample(false);
    const Memory& end = soak.Sample(true);
    std::printf("memory after warm-up: VmRSS %ld kB, VmHWM %ld kB, RssAnon %ld kB; "
                "at the end: VmRSS %ld kB, VmHWM %ld kB, RssAnon %ld kB\n",
                warm.rss, warm.hwm, warm.anon, end.rss, end.hwm, end.anon);
    // Slack for pages touched late (a code path first taken after the warm-up).
    constexpr long kSlackKb = 64;
    if (o.memory) {
        expect(warm.anon > 0 && end.anon <= warm.anon + kSlackKb, "RssAnon grew after the warm-up");
        expect(warm.rss > 0 && end.rss <= warm.rss + kSlackKb, "VmRSS grew after the warm-up");
        expect(warm.hwm > 0 && end.hwm <= warm.hwm + kSlackKb, "VmHWM grew after the warm-up");
    }
    std::printf("%s (seed %u, period %d, timeout %d ms)\n", failures == 0 ? "soak passed" : "soak FAILED", o.seed,
                o.period, o.timeoutMs);
    return failures == 0 ? 0 : 1;
}

int Main(int argc, char** argv)
{
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::printf("usage: robust_soak --mbsim PATH --lib PATH [--transactions N] [--timeout MS] "
                    "[--period P>=2] [--seed S] [--memory-check off]\n");
        return 2;
    }
    SimProcess sim;
    std::string error;
    if (!sim.Start(o.mbsim, SimArgs(o), error)) {
        std::printf("soak: %s\n", error.c_str());
        return 1;
    }
    HostSettings settings;
    settings.serial = sim.Where();
    settings.timeoutMs = o.timeoutMs;
    settings.retryDelayMs = 1;
    BusHost host;
    if (!host.Start(o.library, settings, error)) {
        std::printf("soak: %s\n", error.c_str());
        return 1;
    }
    Soak soak(o, host);
    if (!soak.Run()) {
        return 1;
    }
    std::string output;
    SimStats stats;
    if (sim.Stop(output) != 0 || !ParseSimStats(output, stats)) {
        std::printf("soak: no statistics from mbsim:\n%s", output.c_str());
        return 1;
    }
    return Check(o, soak, stats, host);
}

} // namespace
} // namespace robust

int main(int argc, char** argv)
{
    return robust::Main(argc, argv);
}
