// A station of the model: it answers every request it received in order and
// at most once, each after its own turnaround, and either keeps the
// requests that come while it is busy (queue) or drops them (drop). Faults
// strike single requests: lost on the way, answer lost, cut or spoiled, a
// refusal, a refusal after a flush (the station sleeps, drops what came
// meanwhile, then refuses), stray bytes on the line. Every answer carries
// values of its own (a serial number), and the station keeps a log of what
// it answered and carried out, so that a checker can tell whose answer a
// value came from.
#ifndef MBRTU_TESTS_RTU_MODEL_STATION_H
#define MBRTU_TESTS_RTU_MODEL_STATION_H

#include "line.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace model {

enum class Fault : uint8_t {
    None,
    LostRequest,
    LostAnswer,
    CutAnswer,
    BadCrc,
    Refusal,
    LateRefusal,
    Stray,
    Slow,
    Duplicate, // outside the model: the answer twice
    Count
};
const char* NameOf(Fault f);

// What a scripted schedule makes of one request: its fault, its turnaround
// (negative: a quick one, drawn as usual), an answer of its own (without
// CRC; empty: the healthy one) of which only the first `keep` bytes go out
// (negative: all, with its CRC), and bytes on the line a while after the
// request.
struct Scripted {
    Fault fault = Fault::None;
    int64_t turnaroundMs = -1;
    Bytes answer = {};
    int keep = -1;
    Bytes stray = {};
    int64_t strayAfterMs = 0;
};

struct FaultMix {
    // Per request, in millionths; the rest of the requests meet no fault.
    uint32_t perMillion[static_cast<int>(Fault::Count)] = {};
    int64_t slowestMs = 0; // a slow turnaround, up to this
    int64_t flushMs = 0;   // how long a late refusal sleeps
    // Set: decides each request the station receives (numbered from 0)
    // in place of the draws.
    std::function<Scripted(const Bytes& request, uint64_t n)> script;
};

// What the station did with one request the master wrote.
struct Handled {
    int64_t write;     // the master's write that carried it
    Bytes request;     // CRC included
    Bytes answer;      // as the station sent it (CRC included), if it sent one
    bool executed;     // a write carried out
    bool answerIntact; // sent whole and unspoiled
};

class Station {
public:
    Station(uint8_t id, bool queue, Line& line, std::mt19937& rng);

    // A request frame addressed to it, whole, as the line delivered it.
    void Receive(const Bytes& request, int64_t at, int64_t write, const FaultMix& mix);

    uint8_t Id() const { return id_; }
    bool Queues() const { return queue_; }
    // What it did with the requests the master wrote from `write` on.
    std::vector<const Handled*> Since(int64_t write) const;
    uint64_t faults[static_cast<int>(Fault::Count)] = {};
    uint64_t dropped = 0; // requests that came while it was busy (drop) or flushing

private:
    Fault Draw(const FaultMix& mix);
    Bytes AnswerTo(const Bytes& request, bool& executed);
    void Send(Bytes answer, int64_t ready, Fault fault, int keep);
    void Remember(Handled h);

    uint8_t id_;
    bool queue_;
    Line& line_;
    std::mt19937& rng_;
    int64_t busyUntil_ = 0;
    int64_t flushUntil_ = 0;
    uint32_t serial_ = 0;
    uint64_t received_ = 0;
    std::deque<Handled> log_; // the recent past only
};

} // namespace model

#endif
