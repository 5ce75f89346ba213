/*
 * Turns the text of a ramp or random rule into a LiveRule and carries out one step of it on a
 * station's values. ParseLiveRule cuts the rate off first, then splits area, range and N, and
 * throws at the first bad part. Step keeps no time itself: per_request, every_us and next_us are
 * for its caller to follow.
 */
#include "live.h"

#include "config_error.h"
#include "typed_values.h"

namespace mbsim {
namespace {

const char* KindName(LiveRule::Kind kind)
{
    return kind == LiveRule::Kind::Ramp ? "ramp" : "random";
}

// "500ms" or "2s" in microseconds, 1 ms to 1 hour.
int64_t ParseRate(const std::string& text, const std::string& what)
{
    const size_t unit = text.find_first_not_of("0123456789");
    const std::string suffix = unit == std::string::npos ? "" : text.substr(unit);
    if (suffix != "ms" && suffix != "s")
        throw ConfigError(what + ": the rate '" + text + "' is poll or a time with ms or s (500ms, 2s)");
    // The bound shrinks with the unit, so 3600s and 3600000ms are both the longest rate; 2s
    // becomes 2 * 1000 * 1000 = 2000000 us.
    const long per_unit = suffix == "s" ? 1000 : 1;
    return static_cast<int64_t>(ParseNumber(text.substr(0, unit), 1, 3600000 / per_unit, what + " rate")) * per_unit *
           1000;
}

} // namespace

void LiveRule::Step(Station& s)
{
    const bool bits = area == Area::Coil || area == Area::Discrete;
    for (uint32_t a = first; a <= last; ++a) {
        // The sum wraps in 32 bits and is then cut to the value's width: 2 with step -5 gives
        // 65533. A random rule draws once per address in rising order, so the range also shapes
        // what a seed yields.
        const uint32_t value = kind == Kind::Ramp ? s.Value(area, a) + static_cast<uint32_t>(step) : draws();
        s.Store(area, a, value & (bits ? 1u : 0xFFFFu));
    }
}

LiveRule ParseLiveRule(LiveRule::Kind kind, uint8_t station, const std::string& body, uint32_t seed)
{
    LiveRule rule;
    rule.kind = kind;
    rule.station = station;
    rule.text = std::to_string(station) + ":" + body;
    const std::string what = std::string("--") + KindName(kind) + " '" + rule.text + "'";
    const size_t at = body.find('@');
    const std::string rate = at == std::string::npos ? "" : body.substr(at + 1);
    if (rate == "poll")
        rule.per_request = true;
    else if (!rate.empty())
        rule.every_us = ParseRate(rate, what);
    const std::string fields = body.substr(0, at);
    const size_t colon = fields.find(':');
    if (colon == std::string::npos)
        throw ConfigError(what + ": expected AREA:A-B[:N][@RATE]");
    rule.area = ParseArea(fields.substr(0, colon));
    const size_t arg = fields.find(':', colon + 1);
    // N is split off before the dash is sought, so the minus in hr:10-19:-5 stays with the step.
    const std::string range = fields.substr(colon + 1, arg == std::string::npos ? std::string::npos : arg - colon - 1);
    const size_t dash = range.find('-');
    rule.first = static_cast<uint32_t>(ParseNumber(range.substr(0, dash), 0, 65535, what + " address"));
    rule.last = dash == std::string::npos
                    ? rule.first
                    : static_cast<uint32_t>(ParseNumber(range.substr(dash + 1), 0, 65535, what + " address"));
    if (rule.last < rule.first)
        throw ConfigError(what + ": the range runs backwards");
    const std::string n = arg == std::string::npos ? "" : fields.substr(arg + 1);
    // ParseNumber takes no sign, hence ParseWide for the step. Random rules without N share `seed`
    // and so draw the same sequence.
    if (kind == LiveRule::Kind::Ramp)
        rule.step = n.empty() ? 1 : static_cast<int32_t>(ParseWide(n, -32768, 32767, what + " step"));
    else
        rule.draws.seed(n.empty() ? seed : static_cast<uint32_t>(ParseNumber(n, 0, 2147483647, what + " seed")));
    return rule;
}

} // namespace mbsim
