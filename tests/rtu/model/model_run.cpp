// The engine against the station model, on random schedules of the fake
// clock. Each seed puts two or three stations on one line (each queueing or
// dropping requests while busy), picks a retry count and delay, and runs
// calls of the read/write slot over a mix of reads of the same and of other
// shapes, writes of 05, 06, 15, 16 and 22 and the user-defined command, with
// faults on single requests and turnarounds up to 10 port timeouts. Then the
// faults and slow answers stop, and every station must answer again.
//
// Every call is checked:
// - a read with result 1 holds the values of an answer the station sent to
//   one of this call's own requests;
// - a write with result 1 was carried out by the station, from a request of
//   this call;
// - the user-defined command's payload is that of its own answer;
// - no call lasts longer than its bound;
// - once the faults stop, each station answers within 109 port timeouts
//   (what it may still have queued, a late refusal's sleep, one horizon and
//   two calls) and so within 110 calls.
//
// rtu_model [--calls N] [--seed S] [--duplicates]: --duplicates runs the
// station that sends every answer twice (outside the model), and reports the
// wrong values it leads to instead of failing on them.
#include "bus.h"

#include "status_block/ledger.h"
#include "status_block/status_block.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace model {
namespace {

constexpr int64_t kTimeoutMs = 100; // the port timeout T
constexpr int kCallsPerSeed = 2000;
constexpr int kHealthyCalls = 6;   // per station, once it answers again
constexpr int64_t kHostGapMs = 20; // between two calls, at most

// Pairs of the same shape (4:0 and 4:200, 4:100 and 4:300, 0:0 and 0:100),
// and writes whose requests repeat (15, 16, 0x6C always; 06 with two values).
const Tag kTags[] = {
    {"read 4:0 1", Kind::ReadRegs, AREA_HOLDING_REGS, 0, 1},
    {"read 4:200 1", Kind::ReadRegs, AREA_HOLDING_REGS, 200, 1},
    {"read 4:100 2", Kind::ReadRegs, AREA_HOLDING_REGS, 100, 2},
    {"read 4:300 2", Kind::ReadRegs, AREA_HOLDING_REGS, 300, 2},
    {"read 3:0 3", Kind::ReadRegs, AREA_INPUT_REGS, 0, 3},
    {"read 0:0 16", Kind::ReadCoils, AREA_COILS, 0, 16},
    {"read 0:100 16", Kind::ReadCoils, AREA_COILS, 100, 16},
    {"write 0:5", Kind::WriteCoil, AREA_COILS, 5, 1},
    {"write 4:50", Kind::WriteReg, AREA_HOLDING_REGS, 50, 1},
    {"write 0:0 10", Kind::WriteCoils, AREA_COILS, 0, 10},
    {"write 4:60 2", Kind::WriteRegs, AREA_HOLDING_REGS, 60, 2},
    {"write 4:10.3", Kind::MaskWrite, AREA_HOLDING_REGS, 10, 1, 3},
    {"udc", Kind::UserCommand, AREA_UDC, 0, 7},
};
constexpr int kTagCount = sizeof(kTags) / sizeof(kTags[0]);

struct Totals {
    uint64_t calls = 0, ok = 0, held = 0, wrong = 0, overlong = 0, unrecovered = 0;
    uint64_t perTag[kTagCount] = {}, okPerTag[kTagCount] = {};
    uint64_t faults[static_cast<int>(Fault::Count)] = {};
    uint64_t dropped = 0, lateFrames = 0, syncs = 0, expired = 0;
    int64_t longestMs = 0, longestRecoveryMs = 0;
    int mostRecoveryCalls = 0;
};

// One seed: two or three stations, each queueing or dropping while busy, a
// retry count and delay, and the faults of the model (or, apart, answers
// sent twice).
BusOptions OptionsOf(std::mt19937& rng)
{
    BusOptions o;
    o.queues.clear();
    const int stations = std::uniform_int_distribution<int>(2, 3)(rng);
    for (int i = 0; i < stations; ++i) {
        o.queues.push_back(std::uniform_int_distribution<int>(0, 1)(rng) == 1);
    }
    o.timeoutMs = kTimeoutMs;
    o.retryCount = std::uniform_int_distribution<int32_t>(1, 3)(rng);
    const uint32_t delays[] = {0, 20, 100};
    o.retryDelayMs = delays[std::uniform_int_distribution<int>(0, 2)(rng)];
    o.seed = rng();
    return o;
}

FaultMix MixOf(bool duplicates)
{
    FaultMix mix;
    const auto set = [&mix](Fault f, uint32_t ppm) { mix.perMillion[static_cast<int>(f)] = ppm; };
    if (duplicates) {
        set(Fault::Duplicate, 30000);
        set(Fault::Slow, 30000);
    } else {
        for (Fault f :
             {Fault::LostRequest, Fault::LostAnswer, Fault::CutAnswer, Fault::BadCrc, Fault::Refusal, Fault::Stray}) {
            set(f, 15000);
        }
        set(Fault::LateRefusal, 5000);
        set(Fault::Slow, 50000);
    }
    mix.slowestMs = 10 * kTimeoutMs;
    mix.flushMs = 5 * kTimeoutMs;
    return mix;
}

class Run {
public:
    Run(std::mt19937& rng, const BusOptions& options, bool duplicates, Totals& totals)
        : rng_(rng), bus_(options), totals_(totals)
    {
        bus_.mix = MixOf(duplicates);
    }

    ~Run()
    {
        for (size_t i = 1; i <= bus_.Stations(); ++i) {
            const model::Station& s = bus_.At(static_cast<uint8_t>(i));
            for (int f = 0; f < static_cast<int>(Fault::Count); ++f) {
                totals_.faults[f] += s.faults[f];
            }
            totals_.dropped += s.dropped;
        }
        totals_.lateFrames += bus_.Status().LinkCnt[LateFrames];
        totals_.syncs += bus_.Status().LinkCnt[Syncs];
        totals_.expired += bus_.Status().LinkCnt[Expired];
    }

    void Faulty(int calls)
    {
        for (int i = 0; i < calls; ++i) {
            One(AnyStation(), std::uniform_int_distribution<int>(0, kTagCount - 1)(rng_));
            // The host's own work between two calls.
            bus_.Time().AdvanceTo(bus_.Time().Now() + std::uniform_int_distribution<int64_t>(0, kHostGapMs)(rng_));
        }
    }

    // Faults and slow answers stop: each station must answer a read within
    // the recovery bound (below: 109 port timeouts, 110 calls); then every
    // call succeeds.
    void Recover()
    {
        bus_.mix = FaultMix{};
        const int64_t start = bus_.Time().Now();
        // What the station may still have queued (no more than the ledger
        // holds, each the slowest turnaround), a late refusal's sleep, one
        // horizon, and two calls of two exchanges each.
        const int64_t bound = kLedgerEntries * 10 * kTimeoutMs + 5 * kTimeoutMs +
                              static_cast<int64_t>(Ledger_HorizonMs(kTimeoutMs)) + 8 * kTimeoutMs;
        // Each failed call is followed by a port timeout of the host's cycle,
        // so the bound in calls follows from the one in time.
        const int mostCalls = static_cast<int>(bound / kTimeoutMs) + 1;
        for (uint8_t id = 1; id <= bus_.Stations(); ++id) {
            bool answered = false;
            int calls = 0;
            while (!answered && calls < mostCalls) {
                ++calls;
                answered = One(id, 0) == 1;
                if (!answered) {
                    bus_.Time().AdvanceTo(bus_.Time().Now() + kTimeoutMs); // as a poll cycle goes on
                }
            }
            totals_.longestRecoveryMs = std::max(totals_.longestRecoveryMs, bus_.Time().Now() - start);
            totals_.mostRecoveryCalls = std::max(totals_.mostRecoveryCalls, calls);
            if (!answered || bus_.Time().Now() - start > bound) {
                ++totals_.unrecovered;
                std::printf("station %u did not answer within %" PRId64 " ms and %d calls of the faults' end\n", id,
                            bound, mostCalls);
            }
        }
        for (int i = 0; i < kHealthyCalls; ++i) {
            for (uint8_t id = 1; id <= bus_.Stations(); ++id) {
                if (One(id, std::uniform_int_distribution<int>(0, kTagCount - 1)(rng_)) != 1) {
                    ++totals_.unrecovered;
                    std::printf("a call failed on a healthy line\n");
                }
            }
        }
    }

private:
    uint8_t AnyStation()
    {
        return static_cast<uint8_t>(std::uniform_int_distribution<size_t>(1, bus_.Stations())(rng_));
    }

    // The longest a call may take: two exchanges (a settling read and the
    // request), each of at most 2 R + 1 attempts, each a send and up to a
    // ledger's worth of late frames before its own, each frame at most six
    // port timeouts (the hunt's first wait and its window, the head, the
    // rest, reading on to the expected length, the rest of a read-back) and
    // its bytes; and the pauses.
    int64_t CallBound()
    {
        const DriverRecord& r = bus_.Record();
        const int64_t frame = 6 * kTimeoutMs + 28 + 300 * kCharMs;
        const int64_t attempt =
            300 * kCharMs + (kLedgerEntries + 1) * frame + 50 + 20 + static_cast<int64_t>(r.RetryDelayMs);
        return 2 * (2 * r.RetryCount + 1) * attempt;
    }

    int32_t One(uint8_t station, int index)
    {
        const Tag& tag = kTags[index];
        std::vector<uint16_t> values(static_cast<size_t>(tag.count), 0);
        for (uint16_t& v : values) {
            // Few values, so that writes of one shape repeat.
            v = tag.kind == Kind::WriteReg ? (rng_() % 2 == 0 ? 0x1111 : 0x2222) : static_cast<uint16_t>(rng_() % 2);
        }
        if (tag.kind == Kind::UserCommand) {
            values.assign(7, 0x5A);
        }
        const uint16_t heldBefore = bus_.Status().LinkCnt[Held];
        const Outcome o = bus_.Do(tag, station, values);
        ++totals_.calls;
        ++totals_.perTag[index];
        totals_.held += bus_.Status().LinkCnt[Held] != heldBefore ? 1 : 0;
        totals_.longestMs = std::max(totals_.longestMs, o.tookMs);
        if (o.tookMs > CallBound()) {
            ++totals_.overlong;
            std::printf("%s: %" PRId64 " ms, longer than its bound %" PRId64 "\n", tag.name, o.tookMs, CallBound());
        }
        if (o.result == 1) {
            ++totals_.ok;
            ++totals_.okPerTag[index];
        }
        if (!o.holds) {
            ++totals_.wrong;
            if (totals_.wrong <= 10) {
                std::printf("wrong: %s at station %u, %s\n", tag.name, station,
                            tag.Writes() && tag.kind != Kind::UserCommand ? "reported done but not carried out"
                                                                          : "values not of its own answer");
            }
        }
        return o.result;
    }

    std::mt19937& rng_;
    Bus bus_;
    Totals& totals_;
};

void Report(const Totals& t, bool duplicates)
{
    std::printf("%s: %" PRIu64 " calls, %" PRIu64 " with result 1, %" PRIu64 " held (the ledger full)\n",
                duplicates ? "stations that answer twice" : "the station model", t.calls, t.ok, t.held);
    for (int i = 0; i < kTagCount; ++i) {
        std::printf("  %-14s %8" PRIu64 " calls %8" PRIu64 " ok\n", kTags[i].name, t.perTag[i], t.okPerTag[i]);
    }
    std::printf("  faults:");
    for (int f = 1; f < static_cast<int>(Fault::Count); ++f) {
        if (t.faults[f] != 0) {
            std::printf(" %s %" PRIu64 ",", NameOf(static_cast<Fault>(f)), t.faults[f]);
        }
    }
    std::printf(" requests dropped while busy or flushing %" PRIu64 "\n", t.dropped);
    std::printf("  late frames dropped %" PRIu64 ", settling reads %" PRIu64 ", owed answers expired %" PRIu64 "\n",
                t.lateFrames, t.syncs, t.expired);
    std::printf("  longest call %" PRId64 " ms; every station answered again within %" PRId64
                " ms and %d calls of the faults' end\n",
                t.longestMs, t.longestRecoveryMs, t.mostRecoveryCalls);
    std::printf("  wrong values with result 1: %" PRIu64 "; calls over their bound: %" PRIu64
                "; stations not recovered: %" PRIu64 "\n",
                t.wrong, t.overlong, t.unrecovered);
}

} // namespace
} // namespace model

int main(int argc, char** argv)
{
    uint64_t calls = 1000000;
    uint32_t seed = 1;
    bool duplicates = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--calls" && i + 1 < argc) {
            calls = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--seed" && i + 1 < argc) {
            seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--duplicates") {
            duplicates = true;
        } else {
            std::fprintf(stderr, "usage: rtu_model [--calls N] [--seed S] [--duplicates]\n");
            return 2;
        }
    }
    model::Totals totals;
    std::mt19937 rng(seed);
    while (totals.calls < calls) {
        model::Run run(rng, model::OptionsOf(rng), duplicates, totals);
        run.Faulty(model::kCallsPerSeed);
        if (!duplicates) {
            run.Recover();
        }
    }
    model::Report(totals, duplicates);
    if (duplicates) {
        return 0; // outside the model: reported, not failed
    }
    return totals.wrong == 0 && totals.overlong == 0 && totals.unrecovered == 0 ? 0 : 1;
}
