/*
 * Decides which fault rules hit a request and alters the Answer to suit. For each request
 * CountRequest has to run first, as rules that pick requests judge by their own count;
 * RequestExecutes and ApplyFaults, the latter for one FaultStage at a time, then ask AppliesTo.
 * Its verdict depends only on the rule, the request, its number and the elapsed time, so these
 * calls agree on one request when given the same When. kKinds ties each fault name to the function
 * that edits the answer; StationOff looks only at the time windows of off rules.
 */
#include "fault.h"

#include <algorithm>
#include <utility>

#include "functions.h"

namespace mbsim {
namespace {

using Bytes = std::vector<uint8_t>;

// Garbage is deterministic so that runs and tests repeat.
Bytes Garbage(int n)
{
    Bytes bytes;
    uint8_t x = 0xA5;
    // Each byte follows from the one before, modulo 256: A5, 74, 7F and so on.
    for (int i = 0; i < n; ++i) {
        bytes.push_back(x);
        x = static_cast<uint8_t>(x * 5 + 0x3B);
    }
    return bytes;
}

bool IsRead(uint8_t function)
{
    return function >= 1 && function <= 4;
}
bool IsWrite(uint8_t function)
{
    return function == 5 || function == 6 || function == 15 || function == 16 || function == 22;
}

// Serves both off and silent. As in the other apply functions, the result says whether ApplyFaults
// names the fault.
bool Silent(Answer& a, const Bytes&, const FaultRule&)
{
    a.silent = true;
    return true;
}
bool StationOnly(Answer& a, const Bytes&, const FaultRule&)
{
    a.bytes.resize(1);
    return true;
}
bool GarbageBefore(Answer& a, const Bytes&, const FaultRule& rule)
{
    Bytes g = Garbage(rule.arg);
    a.bytes.insert(a.bytes.begin(), g.begin(), g.end());
    return true;
}
bool GarbageAfter(Answer& a, const Bytes&, const FaultRule& rule)
{
    Bytes g = Garbage(rule.arg);
    a.bytes.insert(a.bytes.end(), g.begin(), g.end());
    return true;
}
bool Truncate(Answer& a, const Bytes&, const FaultRule& rule)
{
    const size_t n = static_cast<size_t>(rule.arg);
    a.bytes.resize(a.bytes.size() > n ? a.bytes.size() - n : 0);
    return true;
}
bool BadCrc(Answer& a, const Bytes&, const FaultRule&)
{
    if (a.bytes.size() >= 2)
        a.bytes[a.bytes.size() - 2] ^= 0xFF;
    return true;
}
bool SwapCrc(Answer& a, const Bytes&, const FaultRule&)
{
    if (a.bytes.size() >= 2)
        std::swap(a.bytes[a.bytes.size() - 2], a.bytes[a.bytes.size() - 1]);
    return true;
}
bool WrongFunction(Answer& a, const Bytes&, const FaultRule&)
{
    if (a.bytes.size() >= 2)
        a.bytes[1] ^= 0x01;
    return true;
}
bool WrongStation(Answer& a, const Bytes&, const FaultRule&)
{
    if (!a.bytes.empty())
        a.bytes[0] = static_cast<uint8_t>(a.bytes[0] + 1);
    return true;
}
Bytes ExceptionOf(const Bytes& request, int code)
{
    // For a request 01 03 and code 2 this is 01 83 02, without a CRC.
    return {request[0], static_cast<uint8_t>(request[1] | 0x80), static_cast<uint8_t>(code)};
}
bool Exception(Answer& a, const Bytes& request, const FaultRule& rule)
{
    a.bytes = ExceptionOf(request, rule.arg);
    return true;
}
// The byte count of a read answer no longer matches the quantity asked for.
bool BadCount(Answer& a, const Bytes& request, const FaultRule&)
{
    // Exceptions have the top bit of the function set and carry no byte count, so they are left as
    // they are; a count of 255 wraps to 0.
    if (IsRead(request[1]) && a.bytes.size() >= 3 && !(a.bytes[1] & 0x80))
        ++a.bytes[2];
    return true;
}
// A read answer carries n more registers (03, 04) or n more bytes of bits
// (01, 02) than asked for, with the byte count to match.
bool Long(Answer& a, const Bytes& request, const FaultRule& rule)
{
    if (!IsRead(request[1]) || a.bytes.size() < 3 || (a.bytes[1] & 0x80))
        return true;
    // Functions 3 and 4 carry two bytes a register. Two registers asked for and N = 10 give 4 + 20
    // = 24 data bytes, 27 with the three before them; the added ones are zero.
    const int extra = request[1] >= 3 ? 2 * rule.arg : rule.arg;
    const int count = std::min(255, a.bytes[2] + extra);
    a.bytes.resize(3 + static_cast<size_t>(count), 0x00);
    a.bytes[2] = static_cast<uint8_t>(count);
    return true;
}
// A write answer echoes another value or quantity than the request's; 22's
// echo another OR mask, its last field.
bool BadEcho(Answer& a, const Bytes& request, const FaultRule&)
{
    // Byte 5 is the low byte of the value (5, 6) or the quantity (15, 16); the answer to 22 is
    // longer, with two masks after the address, so its last byte is taken. That holds only while
    // no CRC is attached.
    if (IsWrite(request[1]) && a.bytes.size() >= 6 && !(a.bytes[1] & 0x80))
        a.bytes[request[1] == 22 ? a.bytes.size() - 1 : 5] ^= 0x01;
    return true;
}
// As libmodbus's own slave refuses an illegal request: it sleeps, flushes
// what came meanwhile, then answers. Without a code only the station's own
// refusals are late; with one every picked request is refused with it.
bool RefuseLate(Answer& a, const Bytes& request, const FaultRule& rule)
{
    // With a code the answer is replaced outright. Without one, an answer that is no exception
    // returns false, so it is neither delayed nor named.
    if (!rule.extra.empty())
        a.bytes = ExceptionOf(request, rule.extra[0]);
    else if (a.bytes.size() < 2 || !(a.bytes[1] & 0x80))
        return false;
    a.delay_ms += rule.arg;
    a.flush = true;
    return true;
}
bool Delay(Answer& a, const Bytes&, const FaultRule& rule)
{
    // Added, so that several delay rules and a refuse-late sum up; gap, stall and repeat assign,
    // and the last rule wins.
    a.delay_ms += rule.arg;
    return true;
}
bool Gap(Answer& a, const Bytes&, const FaultRule& rule)
{
    a.gap_ms = rule.arg;
    return true;
}
bool Late(Answer& a, const Bytes&, const FaultRule&)
{
    a.late = true;
    return true;
}
bool Stall(Answer& a, const Bytes&, const FaultRule& rule)
{
    a.stall_ms = rule.arg;
    return true;
}
bool Repeat(Answer& a, const Bytes&, const FaultRule& rule)
{
    a.repeat_ms = rule.arg;
    return true;
}
bool LostAnswer(Answer& a, const Bytes&, const FaultRule&)
{
    a.lost = true;
    return true;
}
// Noise or another device: by default a byte equal to the station's address,
// which a master hunting for the answer's first byte takes for its start.
bool StrayBytes(Answer& a, const Bytes& request, const FaultRule& rule)
{
    a.strays.push_back({rule.arg, rule.extra.empty() ? Bytes{request[0]} : rule.extra});
    return true;
}

using E = FaultExtra;
// For kinds with an argument, the first number is the default that the help text gives in
// parentheses; change both together. Rules point into this table through kind, and ApplyFaults
// calls the function at the end of the row when the row's stage is up.
const std::vector<FaultKind> kKinds = {
    {"off", FaultStage::Station, false, 0, 0, E::None, false,
     "the station is off (from T1 to T2): sees, answers and does nothing", Silent},
    {"silent", FaultStage::Frame, false, 0, 0, E::None, false, "no answer, the request is not carried out", Silent},
    {"station-only", FaultStage::Wire, false, 0, 0, E::None, true, "only the station byte of the answer", StationOnly},
    {"garbage", FaultStage::Wire, true, 3, 255, E::None, true, "N bytes of garbage before the answer (3)",
     GarbageBefore},
    {"trailing", FaultStage::Wire, true, 3, 255, E::None, true, "N bytes of garbage after a good answer (3)",
     GarbageAfter},
    {"truncate", FaultStage::Wire, true, 1, 255, E::None, true, "the last N bytes of the answer are dropped (1)",
     Truncate},
    {"bad-crc", FaultStage::Wire, false, 0, 0, E::None, true, "the first CRC byte is inverted", BadCrc},
    {"swap-crc", FaultStage::Wire, false, 0, 0, E::None, true, "the two CRC bytes are exchanged", SwapCrc},
    {"wrong-function", FaultStage::Frame, false, 0, 0, E::None, true, "function code with its lowest bit flipped",
     WrongFunction},
    {"wrong-station", FaultStage::Frame, false, 0, 0, E::None, true, "the station byte plus one", WrongStation},
    {"exception", FaultStage::Frame, true, 4, 255, E::None, false, "exception answer with code N (4), not carried out",
     Exception},
    {"bad-count", FaultStage::Frame, false, 0, 0, E::None, true, "read answers: byte count one more than the data",
     BadCount},
    {"long", FaultStage::Frame, true, 10, 127, E::None, true,
     "read answers: N more registers (bits: bytes) than asked (10)", Long},
    {"bad-echo", FaultStage::Frame, false, 0, 0, E::None, true,
     "write answers: lowest bit of the echoed value (22: OR mask) flipped", BadEcho},
    {"refuse-late", FaultStage::Frame, true, 500, 600000, E::Code, true,
     "N ms (500), what came meanwhile dropped, then its own refusal (CODE: exception CODE, not carried out)",
     RefuseLate},
    {"delay", FaultStage::Timing, true, 500, 600000, E::None, true, "wait N ms before answering (500)", Delay},
    {"gap", FaultStage::Timing, true, 5, 60000, E::None, true, "pause N ms between answer bytes (5)", Gap},
    {"stall", FaultStage::Timing, true, 500, 600000, E::None, true, "half the answer, N ms of silence, the rest (500)",
     Stall},
    {"late", FaultStage::Timing, false, 0, 0, E::None, true, "the answer is held and sent before the next answer",
     Late},
    {"repeat", FaultStage::Timing, true, 0, 600000, E::None, true,
     "the answer again N ms after it (0: right behind it)", Repeat},
    {"lost-answer", FaultStage::Timing, false, 0, 0, E::None, true,
     "carried out and answered, but the answer never reaches the wire", LostAnswer},
    {"stray", FaultStage::Timing, true, 5, 600000, E::Bytes, true,
     "N ms (5) after the request, a foreign byte: the station's address, or these bytes", StrayBytes},
};

// SplitMix64: a good spread of bits from a counter, with no state to keep.
uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

} // namespace

bool FaultRule::Matches(const Bytes& request) const
{
    if (request.size() < 2)
        return false;
    if (!functions.empty() && std::find(functions.begin(), functions.end(), request[1]) == functions.end())
        return false;
    if (first_address < 0)
        return true;
    // first_address is 0 or more here, so a negative result from FirstAddress never matches.
    const int32_t address = FirstAddress(request);
    return address >= first_address && address <= last_address;
}

// Must run once per request; AppliesTo then reads matched without changing it, however many stages
// ask.
void FaultRule::Count(const Bytes& request)
{
    if (Picks() && Matches(request))
        ++matched;
}

bool FaultRule::AppliesTo(When when) const
{
    // A rule that picks requests by what they are counts those alone.
    uint32_t number = when.request_number;
    if (Picks()) {
        if (!when.request || !Matches(*when.request) || matched == 0)
            return false;
        // For a rule on function 3 with every = 2, requests with functions 3, 6, 3, 3, 3 bring
        // matched to 1, 1, 2, 3, 4, so the third and the fifth are hit.
        number = matched;
    }
    // All three conditions must hold. every is a divisor and must be at least 1; only = 0 sets no
    // limit.
    if (number % every != 0 || (only && number != only) || !InWindow(when.elapsed_us))
        return false;
    // The hash stands in for a random draw: the same salt and number always give the same result,
    // so the stages of one request agree and a run with the same seed repeats.
    return chance_ppm >= kCertain || Mix(salt ^ Mix(number)) % kCertain < chance_ppm;
}

uint64_t FaultSalt(uint32_t seed, uint8_t station, size_t index)
{
    // Mixing between the steps keeps station and index apart: with plain XOR, station 1, index 2
    // and station 2, index 1 would share a salt.
    return Mix(Mix(Mix(seed) ^ station) ^ index);
}

const std::vector<FaultKind>& FaultKinds()
{
    return kKinds;
}

const FaultKind* FindFaultKind(const std::string& name)
{
    for (const FaultKind& kind : kKinds)
        if (name == kind.name)
            return &kind;
    return nullptr;
}

void CountRequest(std::vector<FaultRule>& rules, const Bytes& request)
{
    for (FaultRule& rule : rules)
        rule.Count(request);
}

std::string ApplyFaults(const std::vector<FaultRule>& rules, When when, const Bytes& request, Answer& answer,
                        FaultStage stage)
{
    std::string names;
    // Rules run in list order, each on what the one before left: trailing then truncate cuts into
    // the garbage first.
    for (const FaultRule& rule : rules) {
        if (rule.kind->stage != stage || !rule.AppliesTo(when))
            continue;
        if (rule.kind->apply(answer, request, rule))
            names += std::string(names.empty() ? "" : ",") + rule.kind->name;
    }
    return names;
}

bool RequestExecutes(const std::vector<FaultRule>& rules, When when)
{
    return std::all_of(rules.begin(), rules.end(),
                       [&](const FaultRule& r) { return r.executes || !r.AppliesTo(when); });
}

bool StationOff(const std::vector<FaultRule>& rules, int64_t elapsed_us)
{
    // Counts, chance and request filters play no part, as there need be no request to judge by.
    return std::any_of(rules.begin(), rules.end(), [&](const FaultRule& r) {
        return r.kind->stage == FaultStage::Station && r.InWindow(elapsed_us);
    });
}

} // namespace mbsim
