#pragma once
// Fault injection: ways a station can misbehave on the wire. Each kind is one
// row of the table in fault.cpp; a rule applies a kind to every Nth request,
// or to a request with a chance drawn from a seed, and only inside a window
// of the run's time when it has one.
#include <cstdint>
#include <string>
#include <vector>

namespace mbsim {

// An answer on its way to the wire: the frame, and how it is sent.
struct Answer {
    std::vector<uint8_t> bytes; // without CRC until the CRC stage has run
    bool silent = false;        // nothing is sent
    bool late = false;          // held back and sent before the next answer
    int delay_ms = 0;           // pause before the first byte
    int gap_ms = 0;             // pause between two bytes
    int stall_ms = 0;           // pause after the first half of the bytes
    int repeat_ms = -1;         // -1: sent once; else the same bytes again this many ms after them
};

// When a fault acts: on the whole station before it sees the request (it is
// off), on the frame before its CRC is appended, on the bytes after it, or on
// the timing only.
enum class FaultStage {
    Station,
    Frame,
    Wire,
    Timing
};

struct FaultKind {
    const char* name;
    FaultStage stage;
    bool takes_arg;
    int default_arg;
    int max_arg;
    bool executes; // whether the station still carries out the request
    const char* help;
    // request: the request frame without CRC; answer: its answer so far.
    void (*apply)(Answer& answer, const std::vector<uint8_t>& request, int arg);
};

// When a rule acts: which requests, and in which part of the run.
struct When {
    uint32_t request_number; // per station, from 1
    int64_t elapsed_us;      // the run's time since start
};

struct FaultRule {
    const FaultKind* kind = nullptr;
    int arg = 0;
    uint32_t every = 1;             // applies to request numbers every, 2*every, ...
    uint32_t only = 0;              // with only=N: request number N alone; 0: any
    int64_t from_us = 0;            // the window [from_us, to_us) of the run's time
    int64_t to_us = -1;             // -1: to the end of the run
    uint32_t chance_ppm = kCertain; // with %P: P percent of the requests, in millionths
    uint64_t salt = 0;              // makes the draws of each station and rule its own
    std::string text;               // as given after the station, for a dump: "bad-crc@4"
    static constexpr uint32_t kCertain = 1000000;
    bool InWindow(int64_t elapsed_us) const { return elapsed_us >= from_us && (to_us < 0 || elapsed_us < to_us); }
    bool AppliesTo(When when) const;
};

// The salt of rule number `index` of a station: runs with the same seed draw
// the same requests.
uint64_t FaultSalt(uint32_t seed, uint8_t station, size_t index);

const std::vector<FaultKind>& FaultKinds();
const FaultKind* FindFaultKind(const std::string& name);

// Parses KIND[:ARG][:during=T1-T2][:only=N][@N][%P], and off[:T1-T2]; a time
// is a whole number with ms or s, T2 may be left out (to the end of the run);
// P is a percentage (0.0001-100). Throws ConfigError with a clear message.
FaultRule ParseFaultRule(const std::string& text);

// Parses "T1-T2" or "T1-" into the rule's window; throws ConfigError.
void ParseWindow(const std::string& text, FaultRule& rule);

// Runs the rules that apply to this request on the answer, stage by stage.
// Returns the names of the faults applied, comma separated ("" when none).
std::string ApplyFaults(const std::vector<FaultRule>& rules, When when, const std::vector<uint8_t>& request,
                        Answer& answer, FaultStage stage);

// Whether the request is carried out: false when an applying rule forbids it.
bool RequestExecutes(const std::vector<FaultRule>& rules, When when);

// Whether the station is off at this moment of the run: it sees nothing,
// answers nothing and carries out nothing, broadcasts included.
bool StationOff(const std::vector<FaultRule>& rules, int64_t elapsed_us);

} // namespace mbsim
