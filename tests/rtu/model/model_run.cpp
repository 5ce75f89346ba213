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
// - once the faults stop, each station answers within the recovery bound.
//
// rtu_model [--calls N] [--seed S] [--duplicates]: --duplicates runs the
// station that sends every answer twice (outside the model), and reports the
// wrong values it leads to instead of failing on them.
#include "line.h"
#include "station.h"

#include "entry/entry.h"
#include "host/packed_address.h"
#include "mbrtu/host_abi.h"
#include "status_block/ledger.h"
#include "status_block/status_block.h"
#include "supervision/dispatcher.h"
#include "support/fake_platform/fake_platform.h"
#include "support/test_record.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace model {
namespace {

constexpr int64_t kTimeoutMs = 100; // the port timeout T
constexpr int kCallsPerSeed = 2000;
constexpr int kRecoveryCalls = 6;
// Near the end of the tick's range, so that every run crosses its wrap.
constexpr uint32_t kStartTick = 0xFFFFFFFFu - 600000u;

enum class Kind {
    ReadRegs,
    ReadCoils,
    WriteCoil,
    WriteReg,
    WriteCoils,
    WriteRegs,
    MaskWrite,
    UserCommand
};

// A tag of the mix, at station 1; the run moves it to its station.
struct Op {
    const char* name;
    Kind kind;
    uint8_t area;
    uint16_t address;
    int32_t count;
    uint8_t bit = PACKED_BIT_NONE;
};

// Pairs of the same shape (4:0 and 4:200, 4:100 and 4:300, 0:0 and 0:100),
// and writes whose requests repeat (15, 16, 0x6C always; 06 with two values).
const Op kOps[] = {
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
constexpr int kOpCount = sizeof(kOps) / sizeof(kOps[0]);

struct Totals {
    uint64_t calls = 0, ok = 0, held = 0, wrong = 0, overlong = 0, unrecovered = 0;
    uint64_t perOp[kOpCount] = {}, okPerOp[kOpCount] = {};
    uint64_t faults[static_cast<int>(Fault::Count)] = {};
    uint64_t dropped = 0, lateFrames = 0, syncs = 0, expired = 0;
    int64_t longestMs = 0, longestRecoveryMs = 0;
    int mostRecoveryCalls = 0;
};

uint16_t Word(const Bytes& b, size_t at)
{
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

// The request the driver must send for an op, CRC left off.
Bytes RequestOf(const Op& op, uint8_t station, const std::vector<uint16_t>& values)
{
    const auto hi = [](uint16_t w) { return static_cast<uint8_t>(w >> 8); };
    const auto lo = [](uint16_t w) { return static_cast<uint8_t>(w); };
    const uint16_t quantity = static_cast<uint16_t>(op.count);
    switch (op.kind) {
    case Kind::ReadRegs:
        return {station, op.area == AREA_INPUT_REGS ? uint8_t{0x04} : uint8_t{0x03}, hi(op.address), lo(op.address),
                hi(quantity), lo(quantity)};
    case Kind::ReadCoils:
        return {station, 0x01, hi(op.address), lo(op.address), hi(quantity), lo(quantity)};
    case Kind::WriteCoil:
        return {station, 0x05, hi(op.address), lo(op.address), uint8_t(values[0] != 0 ? 0xFF : 0x00), 0x00};
    case Kind::WriteReg:
        return {station, 0x06, hi(op.address), lo(op.address), hi(values[0]), lo(values[0])};
    case Kind::WriteCoils: {
        Bytes r{station, 0x0F, hi(op.address), lo(op.address), hi(quantity), lo(quantity), 2, 0, 0};
        for (int i = 0; i < op.count; ++i) {
            r[7 + i / 8] |= values[static_cast<size_t>(i)] != 0 ? static_cast<uint8_t>(1u << (i % 8)) : 0;
        }
        return r;
    }
    case Kind::WriteRegs: {
        Bytes r{station, 0x10, hi(op.address), lo(op.address), hi(quantity), lo(quantity), 4};
        for (uint16_t v : values) {
            r.push_back(hi(v));
            r.push_back(lo(v));
        }
        return r;
    }
    case Kind::MaskWrite: {
        const uint16_t mask = static_cast<uint16_t>(1u << op.bit);
        const uint16_t orMask = values[0] != 0 ? mask : 0;
        return {station, 0x16, hi(op.address), lo(op.address), hi(static_cast<uint16_t>(~mask)),
                lo(static_cast<uint16_t>(~mask)), hi(orMask), lo(orMask)};
    }
    case Kind::UserCommand: {
        Bytes r{station, 0x6C};
        for (uint16_t v : values) {
            r.push_back(lo(v));
        }
        return r;
    }
    }
    return {};
}

// The values a host gets from an answer to op.
std::vector<uint16_t> ValuesIn(const Op& op, const Bytes& answer)
{
    std::vector<uint16_t> v;
    if (op.kind == Kind::ReadRegs) {
        for (int k = 0; k < op.count; ++k) {
            v.push_back(Word(answer, 3 + 2 * static_cast<size_t>(k)));
        }
    } else if (op.kind == Kind::ReadCoils) {
        for (int k = 0; k < op.count; ++k) {
            v.push_back((answer[3 + static_cast<size_t>(k / 8)] >> (k % 8)) & 1);
        }
    } else if (op.kind == Kind::UserCommand) {
        for (int k = 0; k < 2; ++k) {
            v.push_back(static_cast<uint16_t>(answer[4 + 2 * static_cast<size_t>(k)] |
                                              answer[5 + 2 * static_cast<size_t>(k)] << 8));
        }
    }
    return v;
}

bool SameHead(const Bytes& sent, const Bytes& request, size_t n)
{
    return sent.size() >= n + 2 && std::memcmp(sent.data(), request.data(), n) == 0;
}

class Run {
public:
    Run(uint32_t seed, bool duplicates, Totals& totals)
        : rng_(seed), clock_(kStartTick), line_(clock_, kTimeoutMs), totals_(totals)
    {
        platform::fake::Reset();
        clock_ = Clock(kStartTick);
        const int stations = std::uniform_int_distribution<int>(2, 3)(rng_);
        for (int i = 1; i <= stations; ++i) {
            stations_.push_back(std::make_unique<Station>(static_cast<uint8_t>(i),
                                                          std::uniform_int_distribution<int>(0, 1)(rng_) == 1,
                                                          line_, rng_));
        }
        line_.onRequest = [this](const Bytes& frame, int64_t at, int64_t write) {
            for (auto& s : stations_) {
                if (frame[0] == s->Id()) {
                    s->Receive(frame, at, write, mix_);
                }
            }
        };
        platform::fake::Get().onDiscard = [this](int32_t) { return line_.Discard(); };

        std::memset(&record_, 0, sizeof(record_));
        test::SetProtocolName(&record_, "ModBus RTU Slave");
        record_.DefaultStation = 1;
        record_.Conn.BaudRate = 9600;
        record_.RetryCount = std::uniform_int_distribution<int32_t>(1, 3)(rng_);
        const uint32_t delays[] = {0, 20, 100};
        record_.RetryDelayMs = delays[std::uniform_int_distribution<int>(0, 2)(rng_)];
        record_.TableSize = ENTRY_TABLE_FULL_SIZE;
        line_.AttachTo(&record_);
        PLC_Init(&record_, 0);
        for (auto& s : stations_) {
            uint16_t one = 1; // function 22 for bits inside registers
            Call(PackedAddress_Make(s->Id(), DATA_TYPE_WORD, AREA_BITWR, PACKED_BIT_NONE, 0), RW_WRITE, &one, 1);
        }

        const auto set = [this](Fault f, uint32_t ppm) { mix_.perMillion[static_cast<int>(f)] = ppm; };
        if (duplicates) {
            set(Fault::Duplicate, 30000);
            set(Fault::Slow, 30000);
        } else {
            for (Fault f : {Fault::LostRequest, Fault::LostAnswer, Fault::CutAnswer, Fault::BadCrc, Fault::Refusal,
                            Fault::Stray}) {
                set(f, 15000);
            }
            set(Fault::LateRefusal, 5000);
            set(Fault::Slow, 50000);
        }
        mix_.slowestMs = 10 * kTimeoutMs;
        mix_.flushMs = 5 * kTimeoutMs;
    }

    ~Run()
    {
        for (auto& s : stations_) {
            for (int f = 0; f < static_cast<int>(Fault::Count); ++f) {
                totals_.faults[f] += s->faults[f];
            }
            totals_.dropped += s->dropped;
        }
        const StatusBlock& b = *record_.Status;
        totals_.lateFrames += b.LinkCnt[LateFrames];
        totals_.syncs += b.LinkCnt[Syncs];
        totals_.expired += b.LinkCnt[Expired];
        PLC_Exit(&record_, 0);
        platform::fake::Get().onDiscard = nullptr;
    }

    void Faulty(int calls)
    {
        for (int i = 0; i < calls; ++i) {
            Station& s = *stations_[std::uniform_int_distribution<size_t>(0, stations_.size() - 1)(rng_)];
            const int op = std::uniform_int_distribution<int>(0, kOpCount - 1)(rng_);
            One(s, op);
        }
    }

    // Faults and slow answers stop: each station must answer a read within
    // the recovery bound: what its queue may still hold (the ledger bounds
    // it), then one horizon, then two calls.
    void Recover()
    {
        mix_ = FaultMix{};
        const int64_t start = clock_.Now();
        const int64_t bound = kLedgerEntries * 10 * kTimeoutMs + 5 * kTimeoutMs +
                              static_cast<int64_t>(Ledger_HorizonMs(kTimeoutMs)) + 2 * CallBound();
        for (auto& s : stations_) {
            int calls = 0;
            bool answered = false;
            while (!answered && clock_.Now() - start <= bound) {
                ++calls;
                answered = One(*s, 0) == 1;
                if (!answered) {
                    clock_.AdvanceTo(clock_.Now() + kTimeoutMs); // as a poll cycle goes on
                }
            }
            const int64_t took = clock_.Now() - start;
            if (!answered) {
                ++totals_.unrecovered;
                std::printf("seed: station %u did not answer within %" PRId64 " ms after the faults stopped\n",
                            s->Id(), bound);
            }
            totals_.longestRecoveryMs = std::max(totals_.longestRecoveryMs, took);
            totals_.mostRecoveryCalls = std::max(totals_.mostRecoveryCalls, calls);
        }
        for (int i = 0; i < kRecoveryCalls; ++i) {
            for (auto& s : stations_) {
                if (One(*s, std::uniform_int_distribution<int>(0, kOpCount - 1)(rng_)) != 1) {
                    ++totals_.unrecovered;
                    std::printf("a call failed on a healthy line\n");
                }
            }
        }
    }

private:
    int32_t Call(uint64_t packed, int32_t direction, uint16_t* values, int32_t count)
    {
        return PLC_ReadWrite(&record_, static_cast<uint32_t>(packed), static_cast<uint32_t>(packed >> 32),
                             direction, values, count, 0);
    }

    // The longest a call may take: two exchanges (a settling read and the
    // request), each of at most 2 R + 1 attempts, each a send and up to a
    // ledger's worth of late frames before its own, each frame at most six
    // port timeouts (the hunt's first wait and its window, the head, the
    // rest, reading on to the expected length, the rest of a read-back) and
    // its bytes; and the pauses.
    int64_t CallBound() const
    {
        const int64_t frame = 6 * kTimeoutMs + 28 + 300 * kCharMs;
        const int64_t attempt = 300 * kCharMs + (kLedgerEntries + 1) * frame + 50 + 20 +
                                static_cast<int64_t>(record_.RetryDelayMs);
        return 2 * (2 * record_.RetryCount + 1) * attempt;
    }

    int32_t One(Station& s, int index)
    {
        const Op& op = kOps[index];
        std::vector<uint16_t> values(static_cast<size_t>(op.count), 0);
        const bool write = op.kind != Kind::ReadRegs && op.kind != Kind::ReadCoils;
        if (write) {
            for (uint16_t& v : values) {
                // Few values, so that writes of one shape repeat.
                v = op.kind == Kind::WriteReg ? (rng_() % 2 == 0 ? 0x1111 : 0x2222) : static_cast<uint16_t>(rng_() % 2);
            }
            if (op.kind == Kind::UserCommand) {
                values.assign(7, 0x5A);
            }
        }
        const uint64_t packed = PackedAddress_Make(s.Id(), op.kind == Kind::ReadCoils || op.kind == Kind::WriteCoil ||
                                                                    op.kind == Kind::WriteCoils
                                                                ? DATA_TYPE_BITS
                                                                : DATA_TYPE_WORD,
                                                   op.area, op.bit, op.address);
        const int64_t firstWrite = line_.Writes();
        const int64_t start = clock_.Now();
        const uint16_t heldBefore = record_.Status->LinkCnt[Held];
        const int32_t result = Call(packed, write ? RW_WRITE : RW_READ, values.data(), op.count);
        const int64_t took = clock_.Now() - start;
        platform::fake::Get().sleeps.clear();
        platform::fake::Get().purges.clear();
        platform::fake::Get().discards.clear();
        platform::fake::Get().debugLines.clear();

        ++totals_.calls;
        ++totals_.perOp[index];
        totals_.held += record_.Status->LinkCnt[Held] != heldBefore ? 1 : 0;
        totals_.longestMs = std::max(totals_.longestMs, took);
        if (took > CallBound()) {
            ++totals_.overlong;
            std::printf("%s: %" PRId64 " ms, longer than its bound %" PRId64 "\n", op.name, took, CallBound());
        }
        if (result != 1) {
            return result;
        }
        ++totals_.ok;
        ++totals_.okPerOp[index];
        if (!Checks(s, op, values, firstWrite)) {
            ++totals_.wrong;
            if (totals_.wrong <= 10) {
                std::printf("wrong: %s at station %u, %s\n", op.name, s.Id(),
                            write ? "reported done but not carried out" : "values not of its own answer");
            }
        }
        return result;
    }

    bool Checks(const Station& s, const Op& op, const std::vector<uint16_t>& values, int64_t firstWrite)
    {
        const Bytes request = RequestOf(op, s.Id(), values);
        std::vector<uint16_t> got = values;
        if (op.kind == Kind::UserCommand) {
            got = {record_.Status->Udcd[0], record_.Status->Udcd[1]};
        }
        for (const Handled* h : s.Since(firstWrite)) {
            const bool read = op.kind == Kind::ReadRegs || op.kind == Kind::ReadCoils;
            if (read || op.kind == Kind::UserCommand) {
                if (h->answerIntact && SameHead(h->request, request, request.size()) &&
                    h->answer[1] == request[1] && ValuesIn(op, h->answer) == got) {
                    return true;
                }
            } else if (h->executed && h->request.size() == request.size() + 2 &&
                       SameHead(h->request, request, request.size())) {
                return true;
            }
        }
        return false;
    }

    std::mt19937 rng_;
    Clock clock_;
    Line line_;
    Totals& totals_;
    FaultMix mix_;
    std::vector<std::unique_ptr<Station>> stations_;
    DriverRecord record_;
};

void Report(const Totals& t, bool duplicates)
{
    std::printf("%s: %" PRIu64 " calls, %" PRIu64 " with result 1, %" PRIu64 " held (the ledger full)\n",
                duplicates ? "stations that answer twice" : "the station model", t.calls, t.ok, t.held);
    for (int i = 0; i < kOpCount; ++i) {
        std::printf("  %-14s %8" PRIu64 " calls %8" PRIu64 " ok\n", kOps[i].name, t.perOp[i], t.okPerOp[i]);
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
    std::printf("  longest call %" PRId64 " ms; recovery after the faults: at most %" PRId64 " ms, %d calls\n",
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
    for (uint32_t s = seed; totals.calls < calls; ++s) {
        model::Run run(s, duplicates, totals);
        run.Faulty(model::kCallsPerSeed);
        if (!duplicates) {
            run.Recover();
        }
    }
    model::Report(totals, duplicates);
    if (duplicates) {
        return 0; // a residual, reported
    }
    return totals.wrong == 0 && totals.overlong == 0 && totals.unrecovered == 0 ? 0 : 1;
}
