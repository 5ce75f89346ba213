/*
 * Plays a slave device that settles the whole fate of a request at the moment it arrives. Receive
 * drops the request or gives it a fault, scripted or drawn, then has AnswerTo build the reply and
 * Send put its bytes on the line at future times. Nothing waits: busyUntil_ and flushUntil_ carry
 * the station's state from one request to the next. Each outcome, drops included, goes through
 * Remember into a bounded log that Since searches.
 */
#include "station.h"

#include <algorithm>

namespace model {

namespace {

constexpr size_t kLogKept = 4096;
constexpr int64_t kQuickestMs = 1;
constexpr int64_t kQuickMs = 10; // a turnaround without the Slow fault

uint16_t Word(const Bytes& b, size_t at)
{
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

void PushWord(Bytes& b, uint16_t w)
{
    b.push_back(static_cast<uint8_t>(w >> 8));
    b.push_back(static_cast<uint8_t>(w));
}

Bytes Refusal(uint8_t id, uint8_t function, uint8_t code)
{
    return {id, static_cast<uint8_t>(function | 0x80), code};
}

} // namespace

const char* NameOf(Fault f)
{
    // Indexed by the enum's value, so the names must stay in the order of Fault.
    static const char* const kNames[] = {"none",    "lost request", "lost answer", "cut answer", "bad CRC",
                                         "refusal", "late refusal", "stray bytes", "slow",       "answer twice"};
    return kNames[static_cast<int>(f)];
}

Station::Station(uint8_t id, bool queue, Line& line, std::mt19937& rng) : id_(id), queue_(queue), line_(line), rng_(rng)
{
}

Fault Station::Draw(const FaultMix& mix)
{
    // One roll is walked through the shares: with 15000 each for the first two faults, 20000
    // misses the first, becomes 5000 and picks the second. The shares must not add up to more than
    // a million, or the last ones are cut short.
    uint32_t roll = std::uniform_int_distribution<uint32_t>(0, 999999)(rng_);
    for (int f = 1; f < static_cast<int>(Fault::Count); ++f) {
        if (roll < mix.perMillion[f]) {
            return static_cast<Fault>(f);
        }
        roll -= mix.perMillion[f];
    }
    return Fault::None;
}

// The answer a healthy station gives, its values drawn from a serial number
// of its own so that no two answers of a shape look alike.
Bytes Station::AnswerTo(const Bytes& request, bool& executed)
{
    const uint8_t function = request[1];
    // Read before the function is known, so every request needs at least six bytes; only the reads
    // and the multiple writes use it as a quantity.
    const uint16_t quantity = Word(request, 4);
    const uint32_t serial = ++serial_;
    Bytes answer{id_, function};
    executed = false;
    switch (function) {
    case 0x01:
    case 0x02: {
        const size_t bytes = (quantity + 7u) / 8u;
        answer.push_back(static_cast<uint8_t>(bytes));
        for (size_t i = 0; i < bytes; ++i) {
            answer.push_back(static_cast<uint8_t>(serial >> (8 * (i % 4))));
        }
        break;
    }
    case 0x03:
    case 0x04:
        answer.push_back(static_cast<uint8_t>(2 * quantity));
        for (uint16_t k = 0; k < quantity; ++k) {
            // The factor spreads the words of one answer: serial 1 gives 1, 40504 and 15471, the
            // last wrapped to 16 bits.
            PushWord(answer, static_cast<uint16_t>(serial + 40503u * k));
        }
        break;
    case 0x05:
    case 0x06:
    case 0x16:
        executed = true;
        // The echo leaves out the request's CRC, because Send appends one.
        answer.assign(request.begin(), request.end() - 2);
        break;
    case 0x0F:
    case 0x10:
        executed = true;
        PushWord(answer, Word(request, 2));
        PushWord(answer, quantity);
        break;
    case 0x6C:
        answer.push_back(0x00);
        answer.push_back(4);
        for (int i = 0; i < 4; ++i) {
            answer.push_back(static_cast<uint8_t>(serial >> (8 * i)));
        }
        break;
    default:
        return Refusal(id_, function, 0x01);
    }
    return answer;
}

void Station::Send(Bytes answer, int64_t ready, Fault fault, int keep)
{
    // The CRC goes on before any cut, so `keep` counts its two bytes too, and a `keep` that
    // shortens the frame overrides the fault's own damage.
    answer = test::WithCrc(answer);
    if (keep >= 0 && static_cast<size_t>(keep) < answer.size()) {
        answer.resize(static_cast<size_t>(keep));
    } else if (fault == Fault::CutAnswer) {
        answer.resize(std::uniform_int_distribution<size_t>(1, answer.size() - 1)(rng_));
    } else if (fault == Fault::BadCrc) {
        answer.back() ^= 0x5A;
    }
    const int64_t start = std::max(ready, line_.FreeAt());
    int64_t at = start;
    const int copies = fault == Fault::Duplicate ? 2 : 1;
    for (int c = 0; c < copies; ++c) {
        for (uint8_t b : answer) {
            line_.Deliver(at, b);
            at += kCharMs;
        }
        at += 5 * kCharMs; // a frame gap before a copy
    }
    // Counts one copy only. Seven bytes ready at 110 on a line free at 115 arrive from 115 to 121
    // and keep the station busy until 122; a second copy would start at 127.
    busyUntil_ = start + static_cast<int64_t>(answer.size()) * kCharMs;
}

void Station::Remember(Handled h)
{
    log_.push_back(std::move(h));
    if (log_.size() > kLogKept) {
        log_.pop_front();
    }
}

void Station::Receive(const Bytes& request, int64_t at, int64_t write, const FaultMix& mix)
{
    // A flushing station drops requests even if it queues. This comes before received_ is counted,
    // so a script's numbering skips dropped requests.
    if (at < flushUntil_ || (!queue_ && at < busyUntil_)) {
        ++dropped;
        Remember({write, request, {}, false, false});
        return;
    }
    const Scripted scripted = mix.script ? mix.script(request, received_++) : Scripted{Draw(mix), -1};
    const Fault fault = scripted.fault;
    ++faults[static_cast<int>(fault)];
    for (size_t i = 0; i < scripted.stray.size(); ++i) {
        line_.Deliver(at + scripted.strayAfterMs + static_cast<int64_t>(i) * kCharMs, scripted.stray[i]);
    }
    // The station still answers after this. Deliver counts the stray bytes as an answer's, so the
    // reply waits until they have passed.
    if (fault == Fault::Stray) {
        // Noise or another device, shortly after the request: a byte or
        // three, the first often the station's own address.
        const int64_t when = at + std::uniform_int_distribution<int64_t>(1, 20)(rng_);
        const int n = std::uniform_int_distribution<int>(1, 3)(rng_);
        for (int i = 0; i < n; ++i) {
            const bool own = i == 0 && std::uniform_int_distribution<int>(0, 1)(rng_) == 1;
            line_.Deliver(when + i, own ? id_ : static_cast<uint8_t>(rng_()));
        }
    }
    if (fault == Fault::LostRequest) {
        Remember({write, request, {}, false, false});
        return;
    }
    // This is the whole queue: a request taken at 100 by a station busy until 250, with a
    // turnaround of 5, is ready at 255.
    const int64_t start = std::max(at, busyUntil_);
    int64_t turnaround = std::uniform_int_distribution<int64_t>(kQuickestMs, kQuickMs)(rng_);
    if (scripted.turnaroundMs >= 0) {
        turnaround = scripted.turnaroundMs;
    } else if (fault == Fault::Slow) {
        // slowestMs must be at least kQuickMs whenever this fault can occur without a scripted
        // turnaround.
        turnaround = std::uniform_int_distribution<int64_t>(kQuickMs, mix.slowestMs)(rng_);
    }
    bool executed = false;
    Bytes answer;
    if (fault == Fault::Refusal) {
        answer = Refusal(id_, request[1], 0x04);
    } else if (fault == Fault::LateRefusal) {
        // As a station that takes a request for illegal, sleeps, and drops
        // what came meanwhile before it refuses.
        answer = Refusal(id_, request[1], 0x03);
        turnaround = mix.flushMs;
        flushUntil_ = start + mix.flushMs;
    } else {
        // Runs even when a scripted answer replaces the result, so `executed` still tells whether
        // the request was a write.
        answer = AnswerTo(request, executed);
        if (!scripted.answer.empty()) {
            answer = scripted.answer;
        }
    }
    const int64_t ready = start + turnaround;
    if (fault == Fault::LostAnswer) {
        // The work was done and took its time, so a write is logged as executed though no byte
        // goes out.
        busyUntil_ = ready;
        Remember({write, request, {}, executed, false});
        return;
    }
    Send(answer, ready, fault, scripted.keep);
    // Any `keep` from 0 up counts as not intact, even one that covers the frame. The log gets the
    // full frame with its CRC, so only this flag shows that the line carried less or spoiled
    // bytes.
    const bool intact = fault != Fault::CutAnswer && fault != Fault::BadCrc && scripted.keep < 0;
    Remember({write, request, test::WithCrc(answer), executed, intact});
}

std::vector<const Handled*> Station::Since(int64_t write) const
{
    std::vector<const Handled*> out;
    // Goes from the newest entry back and stops at the first older one, so write numbers must not
    // fall along the log. The pointers hold until Remember pushes their entries out.
    for (auto it = log_.rbegin(); it != log_.rend() && it->write >= write; ++it) {
        out.push_back(&*it);
    }
    return out;
}

} // namespace model
