#include "fault.h"

#include <algorithm>
#include <utility>

#include "config_error.h"

namespace mbsim {
namespace {

using Bytes = std::vector<uint8_t>;

// Garbage is deterministic so that runs and tests repeat.
Bytes Garbage(int n)
{
    Bytes bytes;
    uint8_t x = 0xA5;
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

void Silent(Answer& a, const Bytes&, int)
{
    a.silent = true;
}
void StationOnly(Answer& a, const Bytes&, int)
{
    a.bytes.resize(1);
}
void GarbageBefore(Answer& a, const Bytes&, int n)
{
    Bytes g = Garbage(n);
    a.bytes.insert(a.bytes.begin(), g.begin(), g.end());
}
void GarbageAfter(Answer& a, const Bytes&, int n)
{
    Bytes g = Garbage(n);
    a.bytes.insert(a.bytes.end(), g.begin(), g.end());
}
void Truncate(Answer& a, const Bytes&, int n)
{
    a.bytes.resize(a.bytes.size() > static_cast<size_t>(n) ? a.bytes.size() - n : 0);
}
void BadCrc(Answer& a, const Bytes&, int)
{
    if (a.bytes.size() >= 2)
        a.bytes[a.bytes.size() - 2] ^= 0xFF;
}
void SwapCrc(Answer& a, const Bytes&, int)
{
    if (a.bytes.size() >= 2)
        std::swap(a.bytes[a.bytes.size() - 2], a.bytes[a.bytes.size() - 1]);
}
void WrongFunction(Answer& a, const Bytes&, int)
{
    if (a.bytes.size() >= 2)
        a.bytes[1] ^= 0x01;
}
void WrongStation(Answer& a, const Bytes&, int)
{
    if (!a.bytes.empty())
        a.bytes[0] = static_cast<uint8_t>(a.bytes[0] + 1);
}
void Exception(Answer& a, const Bytes& request, int code)
{
    a.bytes = {request[0], static_cast<uint8_t>(request[1] | 0x80), static_cast<uint8_t>(code)};
}
// The byte count of a read answer no longer matches the quantity asked for.
void BadCount(Answer& a, const Bytes& request, int)
{
    if (IsRead(request[1]) && a.bytes.size() >= 3 && !(a.bytes[1] & 0x80))
        ++a.bytes[2];
}
// A read answer carries n more registers (03, 04) or n more bytes of bits
// (01, 02) than asked for, with the byte count to match.
void Long(Answer& a, const Bytes& request, int n)
{
    if (!IsRead(request[1]) || a.bytes.size() < 3 || (a.bytes[1] & 0x80))
        return;
    const int extra = request[1] >= 3 ? 2 * n : n;
    const int count = std::min(255, a.bytes[2] + extra);
    a.bytes.resize(3 + static_cast<size_t>(count), 0x00);
    a.bytes[2] = static_cast<uint8_t>(count);
}
// A write answer echoes another value or quantity than the request's; 22's
// echo another OR mask, its last field.
void BadEcho(Answer& a, const Bytes& request, int)
{
    if (IsWrite(request[1]) && a.bytes.size() >= 6 && !(a.bytes[1] & 0x80))
        a.bytes[request[1] == 22 ? a.bytes.size() - 1 : 5] ^= 0x01;
}
void Delay(Answer& a, const Bytes&, int ms)
{
    a.delay_ms += ms;
}
void Gap(Answer& a, const Bytes&, int ms)
{
    a.gap_ms = ms;
}
void Late(Answer& a, const Bytes&, int)
{
    a.late = true;
}
void Stall(Answer& a, const Bytes&, int ms)
{
    a.stall_ms = ms;
}
void Repeat(Answer& a, const Bytes&, int ms)
{
    a.repeat_ms = ms;
}

const std::vector<FaultKind> kKinds = {
    {"off", FaultStage::Station, false, 0, 0, false,
     "the station is off (from T1 to T2): sees, answers and does nothing", Silent},
    {"silent", FaultStage::Frame, false, 0, 0, false, "no answer, the request is not carried out", Silent},
    {"station-only", FaultStage::Wire, false, 0, 0, true, "only the station byte of the answer", StationOnly},
    {"garbage", FaultStage::Wire, true, 3, 255, true, "N bytes of garbage before the answer (3)", GarbageBefore},
    {"trailing", FaultStage::Wire, true, 3, 255, true, "N bytes of garbage after a good answer (3)", GarbageAfter},
    {"truncate", FaultStage::Wire, true, 1, 255, true, "the last N bytes of the answer are dropped (1)", Truncate},
    {"bad-crc", FaultStage::Wire, false, 0, 0, true, "the first CRC byte is inverted", BadCrc},
    {"swap-crc", FaultStage::Wire, false, 0, 0, true, "the two CRC bytes are exchanged", SwapCrc},
    {"wrong-function", FaultStage::Frame, false, 0, 0, true, "function code with its lowest bit flipped",
     WrongFunction},
    {"wrong-station", FaultStage::Frame, false, 0, 0, true, "the station byte plus one", WrongStation},
    {"exception", FaultStage::Frame, true, 4, 255, false, "exception answer with code N (4), not carried out",
     Exception},
    {"bad-count", FaultStage::Frame, false, 0, 0, true, "read answers: byte count one more than the data", BadCount},
    {"long", FaultStage::Frame, true, 10, 127, true, "read answers: N more registers (bits: bytes) than asked (10)",
     Long},
    {"bad-echo", FaultStage::Frame, false, 0, 0, true,
     "write answers: lowest bit of the echoed value (22: OR mask) flipped", BadEcho},
    {"delay", FaultStage::Timing, true, 500, 600000, true, "wait N ms before answering (500)", Delay},
    {"gap", FaultStage::Timing, true, 5, 60000, true, "pause N ms between answer bytes (5)", Gap},
    {"stall", FaultStage::Timing, true, 500, 600000, true, "half the answer, N ms of silence, the rest (500)", Stall},
    {"late", FaultStage::Timing, false, 0, 0, true, "the answer is held and sent before the next answer", Late},
    {"repeat", FaultStage::Timing, true, 0, 600000, true, "the answer again N ms after it (0: right behind it)",
     Repeat},
};

// "500ms" or "2s" in microseconds.
int64_t ParseTime(const std::string& text, const std::string& window)
{
    const size_t unit = text.find_first_not_of("0123456789");
    const std::string digits = text.substr(0, unit), suffix = unit == std::string::npos ? "" : text.substr(unit);
    const std::string what = "fault window '" + window + "'";
    if (text.empty())
        throw ConfigError(what + ": a time is missing (e.g. 2s or 500ms)");
    if (suffix != "ms" && suffix != "s")
        throw ConfigError(what + ": '" + text + "' needs a unit, ms or s");
    const long ms_per_unit = suffix == "s" ? 1000 : 1;
    return static_cast<int64_t>(ParseNumber(digits, 0, 864000000 / ms_per_unit, what)) * ms_per_unit * 1000;
}

void Refuse(bool bad, const std::string& message)
{
    if (bad)
        throw ConfigError(message);
}

// "1", "0.5", "12.25": percent in millionths of the requests.
uint32_t ParsePercent(const std::string& text)
{
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot), fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    const std::string what = "fault chance after '%'";
    Refuse(dot != std::string::npos && (fraction.empty() || fraction.size() > 4),
           what + ": '" + text + "' has one to four digits after the point");
    long ppm = ParseNumber(whole, 0, 100, what) * 10000;
    if (!fraction.empty())
        ppm += ParseNumber(fraction + std::string(4 - fraction.size(), '0'), 0, 9999, what);
    Refuse(ppm == 0 || ppm > static_cast<long>(FaultRule::kCertain),
           what + ": " + text + " is out of range 0.0001-100");
    return static_cast<uint32_t>(ppm);
}

// SplitMix64: a good spread of bits from a counter, with no state to keep.
uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

} // namespace

bool FaultRule::AppliesTo(When when) const
{
    if (when.request_number % every != 0 || (only && when.request_number != only) || !InWindow(when.elapsed_us))
        return false;
    return chance_ppm >= kCertain || Mix(salt ^ Mix(when.request_number)) % kCertain < chance_ppm;
}

uint64_t FaultSalt(uint32_t seed, uint8_t station, size_t index)
{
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

void ParseWindow(const std::string& text, FaultRule& rule)
{
    const size_t dash = text.find('-');
    Refuse(dash == std::string::npos, "fault window '" + text + "': expected T1-T2 or T1- (e.g. 2s-6s, 500ms-)");
    rule.from_us = ParseTime(text.substr(0, dash), text);
    const std::string end = text.substr(dash + 1);
    rule.to_us = end.empty() ? -1 : ParseTime(end, text);
    Refuse(rule.to_us >= 0 && rule.to_us <= rule.from_us, "fault window '" + text + "' ends before it starts");
}

FaultRule ParseFaultRule(const std::string& text)
{
    FaultRule rule;
    rule.text = text;
    // Fields between colons; an @N and a %P may close any of them.
    std::vector<std::string> fields;
    bool period = false, chance = false;
    size_t begin = 0;
    while (true) {
        const size_t colon = text.find(':', begin);
        std::string field = text.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin);
        for (size_t mark; (mark = field.find_last_of("@%")) != std::string::npos; field.resize(mark)) {
            const std::string value = field.substr(mark + 1);
            if (field[mark] == '@') {
                Refuse(period, "fault '" + text + "': one '@N' per fault");
                period = true;
                rule.every = static_cast<uint32_t>(ParseNumber(value, 1, 1000000000, "fault period after '@'"));
            } else {
                Refuse(chance, "fault '" + text + "': one '%P' per fault");
                chance = true;
                rule.chance_ppm = ParsePercent(value);
            }
        }
        fields.push_back(field);
        if (colon == std::string::npos)
            break;
        begin = colon + 1;
    }
    const std::string& name = fields[0];
    rule.kind = FindFaultKind(name);
    if (!rule.kind) {
        std::string known;
        for (const FaultKind& kind : kKinds)
            known += std::string(known.empty() ? "" : ", ") + kind.name;
        throw ConfigError("unknown fault kind '" + name + "' (known: " + known + ")");
    }
    const bool station_wide = rule.kind->stage == FaultStage::Station;
    Refuse(station_wide && (period || chance), "fault '" + name + "' takes a window, not '@N' or '%P'");
    rule.arg = rule.kind->default_arg;
    bool has_arg = false, has_window = false;
    for (size_t i = 1; i < fields.size(); ++i) {
        const std::string& field = fields[i];
        if (field.rfind("only=", 0) == 0) {
            Refuse(station_wide, "fault '" + name + "' takes a window, not 'only=N'");
            Refuse(rule.only, "fault '" + text + "': one 'only=N' per fault");
            rule.only =
                static_cast<uint32_t>(ParseNumber(field.substr(5), 1, 1000000000, "fault request after 'only='"));
            continue;
        }
        const bool during = field.rfind("during=", 0) == 0;
        if (during || station_wide) {
            Refuse(has_window, "fault '" + text + "': one window per fault");
            has_window = true;
            ParseWindow(during ? field.substr(7) : field, rule);
            continue;
        }
        Refuse(!rule.kind->takes_arg, "fault '" + name + "' takes no argument");
        Refuse(has_arg, "fault '" + text + "': one argument per fault");
        has_arg = true;
        rule.arg = static_cast<int>(ParseNumber(field, 0, rule.kind->max_arg, "argument of fault '" + name + "'"));
    }
    Refuse(rule.only && period, "fault '" + text + "': 'only=N' or '@N', not both");
    return rule;
}

std::string ApplyFaults(const std::vector<FaultRule>& rules, When when, const Bytes& request, Answer& answer,
                        FaultStage stage)
{
    std::string names;
    for (const FaultRule& rule : rules) {
        if (rule.kind->stage != stage || !rule.AppliesTo(when))
            continue;
        rule.kind->apply(answer, request, rule.arg);
        names += std::string(names.empty() ? "" : ",") + rule.kind->name;
    }
    return names;
}

bool RequestExecutes(const std::vector<FaultRule>& rules, When when)
{
    return std::all_of(rules.begin(), rules.end(),
                       [&](const FaultRule& r) { return r.kind->executes || !r.AppliesTo(when); });
}

bool StationOff(const std::vector<FaultRule>& rules, int64_t elapsed_us)
{
    return std::any_of(rules.begin(), rules.end(), [&](const FaultRule& r) {
        return r.kind->stage == FaultStage::Station && r.InWindow(elapsed_us);
    });
}

} // namespace mbsim
