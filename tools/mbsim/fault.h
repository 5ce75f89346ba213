#pragma once
// Fault injection: ways a station can misbehave on the wire. Each kind is one
// row of the table in fault.cpp; a rule applies a kind to every Nth request,
// or to a request with a chance drawn from a seed, and only inside a window
// of the run's time when it has one. A rule may pick requests by what they
// are (function, first address); its Nth is then among those alone.
#include <cstdint>
#include <string>
#include <vector>

namespace mbsim {

// Bytes on the line that no station sent (noise, another device), some time
// after a request.
struct Stray {
    int after_ms;
    std::vector<uint8_t> bytes;
};

// An answer on its way to the wire: the frame, and how it is sent.
struct Answer {
    std::vector<uint8_t> bytes; // without CRC until the CRC stage has run
    bool silent = false;        // nothing is sent
    bool late = false;          // held back and sent before the next answer
    bool lost = false;          // the station sends it, but it never reaches the wire
    bool flush = false;         // the station drops every request that reaches it before this answer starts
    int delay_ms = 0;           // pause before the first byte
    int gap_ms = 0;             // pause between two bytes
    int stall_ms = 0;           // pause after the first half of the bytes
    int repeat_ms = -1;         // -1: sent once; else the same bytes again this many ms after them
    std::vector<Stray> strays;  // foreign bytes after the request, whatever the answer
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

// What a kind takes after its argument: nothing, bytes (BYTE[,BYTE...]), or
// an exception code with which the station refuses the request instead of
// carrying it out.
enum class FaultExtra {
    None,
    Bytes,
    Code
};

struct FaultRule;

struct FaultKind {
    const char* name;
    FaultStage stage;
    bool takes_arg;
    int default_arg;
    int max_arg;
    FaultExtra extra;
    bool executes; // whether the station still carries out the request
    const char* help;
    // request: the request frame without CRC; answer: its answer so far.
    // False when the answer gives the fault nothing to act on.
    bool (*apply)(Answer& answer, const std::vector<uint8_t>& request, const FaultRule& rule);
};

// When a rule acts: which requests, and in which part of the run.
struct When {
    uint32_t request_number;                       // per station, from 1
    int64_t elapsed_us;                            // the run's time since start
    const std::vector<uint8_t>* request = nullptr; // without CRC; rules with fn= or addr= look at it
};

struct FaultRule {
    const FaultKind* kind = nullptr;
    int arg = 0;
    std::vector<uint8_t> extra; // after the argument: stray's bytes, refuse-late's code
    bool executes = true;       // the kind's, unless an exception code refuses the request
    // fn= and addr=: only requests of these functions, whose first address
    // lies in [first_address, last_address]; -1: any address.
    std::vector<uint8_t> functions;
    int32_t first_address = -1, last_address = -1;
    uint32_t matched = 0;           // with fn= or addr=: requests picked so far; @N and only=N count these
    uint32_t every = 1;             // applies to request numbers every, 2*every, ...
    uint32_t only = 0;              // with only=N: request number N alone; 0: any
    int64_t from_us = 0;            // the window [from_us, to_us) of the run's time
    int64_t to_us = -1;             // -1: to the end of the run
    uint32_t chance_ppm = kCertain; // with %P: P percent of the requests, in millionths
    uint64_t salt = 0;              // makes the draws of each station and rule its own
    std::string text;               // as given after the station, for a dump: "bad-crc@4"
    static constexpr uint32_t kCertain = 1000000;
    bool InWindow(int64_t elapsed_us) const { return elapsed_us >= from_us && (to_us < 0 || elapsed_us < to_us); }
    bool Picks() const { return !functions.empty() || first_address >= 0; }
    bool Matches(const std::vector<uint8_t>& request) const;
    // Once per request the station receives, before any rule acts on it:
    // counts it among the requests the rule picks.
    void Count(const std::vector<uint8_t>& request);
    bool AppliesTo(When when) const;
};

// The salt of rule number `index` of a station: runs with the same seed draw
// the same requests.
uint64_t FaultSalt(uint32_t seed, uint8_t station, size_t index);

const std::vector<FaultKind>& FaultKinds();
const FaultKind* FindFaultKind(const std::string& name);

// Parses KIND[:ARG[:EXTRA]][:fn=F[,F...]][:addr=A[-B]][:during=T1-T2][:only=N][@N][%P],
// and off[:T1-T2]; a time is a whole number with ms or s, T2 may be left out
// (to the end of the run); P is a percentage (0.0001-100). Throws ConfigError
// with a clear message.
FaultRule ParseFaultRule(const std::string& text);

// Parses "T1-T2" or "T1-" into the rule's window; throws ConfigError.
void ParseWindow(const std::string& text, FaultRule& rule);

// Counts the request for every rule that picks requests by what they are.
void CountRequest(std::vector<FaultRule>& rules, const std::vector<uint8_t>& request);

// Runs the rules that apply to this request on the answer, stage by stage.
// Returns the names of the faults that acted, comma separated ("" when none).
std::string ApplyFaults(const std::vector<FaultRule>& rules, When when, const std::vector<uint8_t>& request,
                        Answer& answer, FaultStage stage);

// Whether the request is carried out: false when an applying rule forbids it.
bool RequestExecutes(const std::vector<FaultRule>& rules, When when);

// Whether the station is off at this moment of the run: it sees nothing,
// answers nothing and carries out nothing, broadcasts included.
bool StationOff(const std::vector<FaultRule>& rules, int64_t elapsed_us);

} // namespace mbsim
