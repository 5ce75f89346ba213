// A dead station on a live bus, end to end: the built driver in a small
// host polls a good station and one that answers nothing, on a pty and on
// TCP. With "RsCnt" = 2 and "RsIt" = 1 s the silent station costs two
// transactions, then one probe per interval; mbsim's own count of the
// requests it received shows that nothing else reached it.
#include "bus_host.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace robust {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kLive = 1;
constexpr uint8_t kDead = 3;
constexpr uint16_t kLimit = 2;        // "RsCnt"
constexpr int64_t kIntervalMs = 1000; // "RsIt" = 1
constexpr int kCyclePauseMs = 40;
// The host stamps a read when its call returns, the driver a little earlier:
// a host clock may see the interval end this much early.
constexpr int64_t kClockSlackMs = 25;

const std::vector<std::string> kBus = {"--station", "1,3", "--set", "1:hr:0=0x1111", "--set", "3:hr:0=0x3333"};

// One read of register 0 as the host saw it.
struct Poll {
    uint8_t station = 0;
    int64_t startMs = 0; // since the bus started
    int64_t endMs = 0;
    int32_t result = 0;
    uint16_t sends = 0; // TxCount moved by this much
    uint16_t value = 0;
    uint16_t lamp = 0;
};

struct PollRun {
    bool simStarted = false;
    std::vector<Poll> polls;
    SimStats stats;
};

struct Transport {
    const char* name;
    bool tcp;
};

void PrintTo(const Transport& t, std::ostream* os)
{
    *os << t.name;
}

class SilentStation : public ::testing::TestWithParam<Transport> {
protected:
    // Starts mbsim with `faults` and the host with the limit and the interval
    // set on the dead station, then polls both stations for `ms`.
    PollRun PollFor(const std::vector<std::string>& faults, int64_t ms)
    {
        std::vector<std::string> args = kBus;
        args.insert(args.end(), faults.begin(), faults.end());
        args.push_back("--stats");
        if (GetParam().tcp) {
            args.insert(args.end(), {"--tcp-listen", "0"});
        }
        PollRun run;
        SimProcess sim;
        std::string error;
        const Clock::time_point busStart = Clock::now();
        if (!sim.Start(MBSIM_PATH, args, error)) {
            return run;
        }
        run.simStarted = true;
        HostSettings settings = SettingsForLine(sim.Where(), GetParam().tcp);
        settings.retries = 1;
        BusHost host;
        if (!host.Start(MBRTU_LIBRARY, settings, error)) {
            ADD_FAILURE() << error;
            return run;
        }
        uint16_t limit = kLimit;
        uint16_t seconds = static_cast<uint16_t>(kIntervalMs / 1000);
        EXPECT_EQ(host.Write(host.Tag("3@RsCnt:0"), &limit, 1), 1);
        EXPECT_EQ(host.Write(host.Tag("3@RsIt:0"), &seconds, 1), 1);

        const auto since = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - busStart).count();
        };
        while (since() < ms) {
            for (uint8_t station : {kLive, kDead}) {
                Counters before{};
                Counters after{};
                Poll p;
                p.station = station;
                p.startMs = since();
                p.value = 0xEEEE;
                EXPECT_TRUE(host.ReadCounters(before));
                p.result = host.Read(host.Tag(std::to_string(station) + "@4:0"), &p.value, 1);
                p.endMs = since();
                EXPECT_TRUE(host.ReadCounters(after));
                p.sends = static_cast<uint16_t>(after[kTxCount] - before[kTxCount]);
                p.lamp = host.Lamp(station);
                run.polls.push_back(p);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kCyclePauseMs));
        }
        std::string out;
        EXPECT_EQ(sim.Stop(out), 0);
        EXPECT_TRUE(ParseSimStats(out, run.stats)) << out;
        return run;
    }
};

std::vector<Poll> Of(const PollRun& run, uint8_t station)
{
    std::vector<Poll> out;
    for (const Poll& p : run.polls) {
        if (p.station == station) {
            out.push_back(p);
        }
    }
    return out;
}

uint32_t SendsTo(const std::vector<Poll>& polls)
{
    uint32_t n = 0;
    for (const Poll& p : polls) {
        n += p.sends;
    }
    return n;
}

// The live station is read in every cycle, whatever its neighbour does.
void ExpectLiveStationRead(const PollRun& run)
{
    const std::vector<Poll> live = Of(run, kLive);
    for (const Poll& p : live) {
        SCOPED_TRACE("live station at " + std::to_string(p.startMs) + " ms");
        EXPECT_EQ(p.result, 1);
        EXPECT_EQ(p.sends, 1);
        EXPECT_EQ(p.value, 0x1111);
    }
    EXPECT_EQ(run.stats.stations.at(kLive).requests, SendsTo(live));
}

// From its first silent transaction on, a silent station gets `kLimit`
// transactions in a row, then nothing until the interval has passed since the
// last of them, then one probe, and so on. Returns the polls that sent.
std::vector<Poll> ExpectBackoffRhythm(const std::vector<Poll>& polls, size_t firstSilent)
{
    std::vector<Poll> sent;
    for (size_t i = firstSilent; i < polls.size(); ++i) {
        const Poll& p = polls[i];
        SCOPED_TRACE("silent station at " + std::to_string(p.startMs) + " ms");
        EXPECT_LE(p.sends, 1) << "one transaction per read, with retry count 1";
        EXPECT_EQ(p.lamp, 1) << "still lit while it is skipped";
        if (p.sends == 0) {
            EXPECT_EQ(p.result, 1) << "a skipped read reports success";
            continue;
        }
        if (sent.size() >= kLimit) {
            const Poll& offline = sent.back();
            EXPECT_GE(p.startMs, offline.endMs + kIntervalMs - kClockSlackMs) << "a probe only after the interval";
        }
        sent.push_back(p);
    }
    return sent;
}

TEST_P(SilentStation, CostsTwoTransactionsThenOneProbePerInterval)
{
    const PollRun run = PollFor({"--fault", "3:silent"}, 3500);
    ASSERT_TRUE(run.simStarted);
    ASSERT_FALSE(run.polls.empty());
    ExpectLiveStationRead(run);

    const std::vector<Poll> dead = Of(run, kDead);
    ASSERT_GE(dead.size(), 4u);
    EXPECT_EQ(dead[0].sends, 1);
    EXPECT_EQ(dead[0].result, 0);
    EXPECT_EQ(dead[1].sends, 1);
    EXPECT_EQ(dead[1].result, 0);
    EXPECT_EQ(dead[2].sends, 0) << "offline after the second";
    const std::vector<Poll> sent = ExpectBackoffRhythm(dead, 0);
    for (const Poll& p : sent) {
        EXPECT_EQ(p.result, 0);
    }
    // Three intervals and a bit: the first two, then a probe after each.
    EXPECT_GE(sent.size(), kLimit + 2u);
    EXPECT_LE(sent.size(), kLimit + 3u);
    // Every probe follows the first read after the interval, one cycle late at most.
    for (size_t i = kLimit; i < sent.size(); ++i) {
        EXPECT_LE(sent[i].startMs, sent[i - 1].endMs + kIntervalMs + 400) << "probe " << i - kLimit + 1;
    }
    EXPECT_EQ(run.stats.stations.at(kDead).requests, SendsTo(dead)) << "mbsim heard nothing else";
}

// A station switched off for a while: it goes into back-off like a dead one,
// and once it is back its values return within one interval and one cycle.
TEST_P(SilentStation, SwitchedOffAndBackReturnsWithinOneIntervalAndACycle)
{
    constexpr int64_t kOffMs = 1000;
    constexpr int64_t kOnMs = 3000;
    const PollRun run = PollFor({"--fault", "3:off:1s-3s"}, 4500);
    ASSERT_TRUE(run.simStarted);
    ASSERT_FALSE(run.polls.empty());
    ExpectLiveStationRead(run);

    const std::vector<Poll> dead = Of(run, kDead);
    size_t firstSilent = 0;
    while (firstSilent < dead.size() && dead[firstSilent].result == 1 && dead[firstSilent].sends == 1) {
        EXPECT_EQ(dead[firstSilent].value, 0x3333);
        ++firstSilent;
    }
    ASSERT_LT(firstSilent, dead.size());
    EXPECT_GE(dead[firstSilent].endMs, kOffMs) << "answered while it was on";
    EXPECT_EQ(dead[firstSilent].sends, 1);

    // Back-off until the first good read after it came back.
    size_t back = firstSilent;
    while (back < dead.size() && !(dead[back].sends > 0 && dead[back].result == 1)) {
        ++back;
    }
    ASSERT_LT(back, dead.size()) << "its values never came back";
    const std::vector<Poll> offPart(dead.begin(), dead.begin() + static_cast<std::ptrdiff_t>(back));
    const std::vector<Poll> sent = ExpectBackoffRhythm(offPart, firstSilent);
    EXPECT_GE(sent.size(), static_cast<size_t>(kLimit) + 1) << "two silent, then at least one failed probe";
    EXPECT_EQ(dead[back].value, 0x3333);
    // It still owed the silent reads' answers: a settling read, then the
    // request; none once they are older than the ledger's horizon.
    EXPECT_GE(dead[back].sends, 1);
    EXPECT_LE(dead[back].sends, 2);
    EXPECT_EQ(dead[back].lamp, 0);
    EXPECT_GE(dead[back].startMs, kOnMs - kClockSlackMs);
    EXPECT_LE(dead[back].endMs, kOnMs + kIntervalMs + 400) << "within one interval and one cycle of coming back";
    for (size_t i = back + 1; i < dead.size(); ++i) {
        EXPECT_EQ(dead[i].result, 1);
        EXPECT_EQ(dead[i].sends, 1) << "read in every cycle again";
        EXPECT_EQ(dead[i].value, 0x3333);
    }
    EXPECT_EQ(run.stats.stations.at(kDead).requests, SendsTo(dead)) << "mbsim heard nothing else";
}

INSTANTIATE_TEST_SUITE_P(Lines, SilentStation, ::testing::Values(Transport{"pty", false}, Transport{"tcp", true}),
                         [](const ::testing::TestParamInfo<Transport>& info) { return info.param.name; });

} // namespace
} // namespace robust
