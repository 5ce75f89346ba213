/*
 * Turns the text of one fault rule into a FaultRule and throws ConfigError at the first part it
 * cannot accept. ParseFaultRule cuts the text at its colons, takes the @N and %P marks off the
 * fields, and looks up the kind named by the first one. The kind has to be known before the rest
 * is read, because its stage, takes_arg and extra decide what a field without a prefix means. The
 * remaining fields then go, by prefix or by position, to ParsePick, ParseWindow or ParseExtra,
 * which fill in parts of the rule.
 */
#include <string>
#include <vector>

#include "config_error.h"
#include "fault.h"

// The grammar of a fault rule: KIND[:ARG[:EXTRA]] and the fields that say
// which requests it acts on.
namespace mbsim {
namespace {

// "500ms" or "2s" in microseconds.
int64_t ParseTime(const std::string& text, const std::string& window)
{
    // Everything from the first non-digit on is the suffix, so "1.5s" gives the suffix ".5s" and
    // "12" an empty one; both are refused below.
    const size_t unit = text.find_first_not_of("0123456789");
    const std::string digits = text.substr(0, unit), suffix = unit == std::string::npos ? "" : text.substr(unit);
    const std::string what = "fault window '" + window + "'";
    if (text.empty())
        throw ConfigError(what + ": a time is missing (e.g. 2s or 500ms)");
    if (suffix != "ms" && suffix != "s")
        throw ConfigError(what + ": '" + text + "' needs a unit, ms or s");
    const long ms_per_unit = suffix == "s" ? 1000 : 1;
    // The limit is divided by the unit, so both units share one ceiling of 864000000 ms. The cast
    // comes before the multiplications because that many microseconds do not fit in 32 bits. "2s"
    // becomes 2 * 1000 * 1000 = 2000000.
    return static_cast<int64_t>(ParseNumber(digits, 0, 864000000 / ms_per_unit, what)) * ms_per_unit * 1000;
}

// The caller builds the message even when bad is false, so the expression for it must be valid in
// the good case too.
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
    // A whole percent is 10000 millionths. The fraction is padded on the right to four digits,
    // which makes it millionths as well: "12.25" gives 120000 + 2500 = 122500.
    long ppm = ParseNumber(whole, 0, 100, what) * 10000;
    if (!fraction.empty())
        ppm += ParseNumber(fraction + std::string(4 - fraction.size(), '0'), 0, 9999, what);
    // The whole part alone may be 100, so "100.5" gets this far and is refused here as 1005000;
    // "0" and "0.0" are refused as well.
    Refuse(ppm == 0 || ppm > static_cast<long>(FaultRule::kCertain),
           what + ": " + text + " is out of range 0.0001-100");
    return static_cast<uint32_t>(ppm);
}

// Keeps empty parts, so "3,,4" gives three, and returns at least one part even for an empty text.
// ParsePick relies on that.
std::vector<std::string> SplitCommas(const std::string& text)
{
    std::vector<std::string> parts;
    size_t begin = 0;
    for (size_t comma; (comma = text.find(',', begin)) != std::string::npos; begin = comma + 1)
        parts.push_back(text.substr(begin, comma - begin));
    parts.push_back(text.substr(begin));
    return parts;
}

// fn=F[,F...] or addr=A[-B]: the requests a rule picks by what they are.
void ParsePick(const std::string& field, const std::string& text, FaultRule& rule)
{
    // The caller passes only fields that start with "fn=" or "addr=", so the '=' is there and a
    // key other than "fn" means an address.
    const size_t eq = field.find('=');
    const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
    if (key == "fn") {
        // A filled list doubles as the sign that fn= was already given; this works because
        // SplitCommas yields at least one code.
        Refuse(!rule.functions.empty(), "fault '" + text + "': one 'fn=' per fault");
        for (const std::string& code : SplitCommas(value))
            rule.functions.push_back(static_cast<uint8_t>(ParseNumber(code, 1, 255, "fault function after 'fn='")));
        return;
    }
    Refuse(rule.first_address >= 0, "fault '" + text + "': one 'addr=' per fault");
    const size_t dash = value.find('-');
    const std::string what = "fault address after 'addr='";
    rule.first_address = static_cast<int32_t>(ParseNumber(value.substr(0, dash), 0, 65535, what));
    // "100-199" gives 100 and 199; a plain "100" gives a range of one address, which passes the
    // check below because equal bounds are allowed.
    rule.last_address = dash == std::string::npos
                            ? rule.first_address
                            : static_cast<int32_t>(ParseNumber(value.substr(dash + 1), 0, 65535, what));
    Refuse(rule.last_address < rule.first_address, "fault '" + text + "': the range after 'addr=' runs backwards");
}

// The value after a kind's argument: bytes (stray) or an exception code.
std::vector<uint8_t> ParseExtra(FaultExtra extra, const std::string& field, const std::string& name)
{
    std::vector<uint8_t> bytes;
    if (extra == FaultExtra::Code) {
        bytes.push_back(static_cast<uint8_t>(ParseNumber(field, 0, 255, "exception code of fault '" + name + "'")));
        return bytes;
    }
    const std::vector<std::string> parts = SplitCommas(field);
    Refuse(parts.size() > 255, "bytes of fault '" + name + "': at most 255");
    for (const std::string& part : parts)
        bytes.push_back(static_cast<uint8_t>(ParseNumber(part, 0, 255, "byte of fault '" + name + "'")));
    return bytes;
}

} // namespace

// "2s-6s" gives 2000000 and 6000000, "500ms-" gives 500000 and -1. The rule is written before the
// last check, so after a throw it may hold half a window.
void ParseWindow(const std::string& text, FaultRule& rule)
{
    const size_t dash = text.find('-');
    Refuse(dash == std::string::npos, "fault window '" + text + "': expected T1-T2 or T1- (e.g. 2s-6s, 500ms-)");
    rule.from_us = ParseTime(text.substr(0, dash), text);
    const std::string end = text.substr(dash + 1);
    rule.to_us = end.empty() ? -1 : ParseTime(end, text);
    // Equal times are refused too: the window excludes its end, so it would contain no moment. An
    // open end is -1 and passes.
    Refuse(rule.to_us >= 0 && rule.to_us <= rule.from_us, "fault window '" + text + "' ends before it starts");
}

FaultRule ParseFaultRule(const std::string& text)
{
    FaultRule rule;
    rule.text = text;
    // Fields between colons; an @N and a %P may close any of them.
    std::vector<std::string> fields;
    // Flags of their own are needed because "@1" and "%100" leave the rule at its default values,
    // which could not show a second mark.
    bool period = false, chance = false;
    size_t begin = 0;
    while (true) {
        const size_t colon = text.find(':', begin);
        std::string field = text.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin);
        // Marks come off from the right, each cut shortening the field: "bad-crc@4%50" yields
        // "50", then "4", and leaves "bad-crc".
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
        for (const FaultKind& kind : FaultKinds())
            known += std::string(known.empty() ? "" : ", ") + kind.name;
        throw ConfigError("unknown fault kind '" + name + "' (known: " + known + ")");
    }
    // Such a fault acts before the station sees a request, and StationOff is given only the time,
    // so whatever selects requests is refused for it.
    const bool station_wide = rule.kind->stage == FaultStage::Station;
    Refuse(station_wide && (period || chance), "fault '" + name + "' takes a window, not '@N' or '%P'");
    rule.arg = rule.kind->default_arg;
    bool has_arg = false, has_extra = false, has_window = false;
    for (size_t i = 1; i < fields.size(); ++i) {
        const std::string& field = fields[i];
        if (field.rfind("fn=", 0) == 0 || field.rfind("addr=", 0) == 0) {
            Refuse(station_wide,
                   "fault '" + name + "' takes a window, not '" + field.substr(0, field.find('=') + 1) + "'");
            ParsePick(field, text, rule);
            continue;
        }
        if (field.rfind("only=", 0) == 0) {
            Refuse(station_wide, "fault '" + name + "' takes a window, not 'only=N'");
            Refuse(rule.only, "fault '" + text + "': one 'only=N' per fault");
            rule.only =
                static_cast<uint32_t>(ParseNumber(field.substr(5), 1, 1000000000, "fault request after 'only='"));
            continue;
        }
        const bool during = field.rfind("during=", 0) == 0;
        // For a station-wide kind a bare field is the window, so "off:2s-6s" and
        // "off:during=2s-6s" mean the same.
        if (during || station_wide) {
            Refuse(has_window, "fault '" + text + "': one window per fault");
            has_window = true;
            ParseWindow(during ? field.substr(7) : field, rule);
            continue;
        }
        // Bare fields count by position: the first replaces the default argument, the second goes
        // to ParseExtra if the kind takes one, and a third is refused.
        Refuse(!rule.kind->takes_arg, "fault '" + name + "' takes no argument");
        if (!has_arg) {
            has_arg = true;
            rule.arg = static_cast<int>(ParseNumber(field, 0, rule.kind->max_arg, "argument of fault '" + name + "'"));
            continue;
        }
        Refuse(rule.kind->extra == FaultExtra::None, "fault '" + text + "': one argument per fault");
        Refuse(has_extra, "fault '" + text + "': at most two arguments");
        has_extra = true;
        rule.extra = ParseExtra(rule.kind->extra, field, name);
    }
    Refuse(rule.only && period, "fault '" + text + "': 'only=N' or '@N', not both");
    // A refusal with its own code stands in for the request.
    rule.executes = rule.kind->executes && !(rule.kind->extra == FaultExtra::Code && has_extra);
    return rule;
}

} // namespace mbsim
