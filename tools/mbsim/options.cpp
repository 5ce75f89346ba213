/*
 * Reads the command line and scenario files into Options, then sets up the bus from them. Both
 * inputs look their names up in kOptions and call the row's setter, which checks a plain value at
 * once but only stores the text of a per-station option. BuildBus parses those texts after the
 * stations exist, so --fault may stand before the --station or --seed it depends on. The setters
 * it calls get their stations from StationsOf and throw ConfigError on bad text. The timing
 * helpers and the usage text are worked out from the same Options and table.
 */
#include "options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config_error.h"
#include "typed_values.h"

namespace mbsim {

// Takes decimal or 0x hex without sign or spaces, both ends of the range included. The base is
// given outright, so a leading zero does not mean octal: 010 is ten. A bare "0x" is too short to
// count as hex and fails on its x.
long ParseNumber(const std::string& text, long min, long max, const std::string& what)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    const std::string allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    // Twelve digits are at most 48 bits even in hex, so strtoll cannot overflow and the range
    // check below sees the true value.
    if (digits.empty() || digits.size() > 12 || digits.find_first_not_of(allowed) != std::string::npos)
        throw ConfigError(what + ": '" + text + "' is not a number");
    const long long v = std::strtoll(digits.c_str(), nullptr, hex ? 16 : 10);
    if (v < min || v > max)
        throw ConfigError(what + ": " + text + " is out of range " + std::to_string(min) + "-" + std::to_string(max));
    return static_cast<long>(v);
}

namespace {

// Keeps empty parts, so that a stray separator reaches the caller's number check instead of
// vanishing: "1,,2" gives "1", "" and "2". An empty text gives no parts at all.
std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep))
        parts.push_back(part);
    // getline reports no last part after a closing separator; without this "1,2," would pass as
    // "1,2".
    if (!text.empty() && text.back() == sep)
        parts.push_back("");
    return parts;
}

// "7" or "3-9".
std::vector<uint8_t> ParseIdRange(const std::string& text)
{
    const size_t dash = text.find('-');
    // The lower bound keeps out 0, the Modbus broadcast address, which no single station may have.
    // Without a dash, find gives npos and substr takes the whole text.
    const long first = ParseNumber(text.substr(0, dash), 1, 255, "station");
    const long last = dash == std::string::npos ? first : ParseNumber(text.substr(dash + 1), 1, 255, "station");
    if (last < first)
        throw ConfigError("station range '" + text + "' runs backwards");
    std::vector<uint8_t> ids;
    // The counter is a long because a uint8_t would wrap from 255 to 0 and a range ending at 255
    // would never finish.
    for (long id = first; id <= last; ++id)
        ids.push_back(static_cast<uint8_t>(id));
    return ids;
}

// ID:AREA:A-B[,C-D...]: address ranges of one area; a single address is A.
void SetExisting(Bus& bus, const std::string& arg, const std::string& option, bool exists)
{
    std::string body;
    const std::vector<Station*> stations = StationsOf(bus, arg, option, body);
    const size_t colon = body.find(':');
    if (colon == std::string::npos)
        throw ConfigError("--" + option + " '" + arg + "': expected ID:AREA:A-B[,C-D...]");
    const Area area = ParseArea(body.substr(0, colon));
    // Ranges take effect one after another, each on every station named. With 1-2:hr:0-9,20-29
    // both stations get 0-9 before either gets 20-29.
    for (const std::string& range : Split(body.substr(colon + 1), ',')) {
        const size_t dash = range.find('-');
        const std::string what = "--" + option + " address";
        const long first = ParseNumber(range.substr(0, dash), 0, 65535, what);
        const long last = dash == std::string::npos ? first : ParseNumber(range.substr(dash + 1), 0, 65535, what);
        if (last < first)
            throw ConfigError("--" + option + " range '" + range + "' runs backwards");
        for (Station* s : stations) {
            if (exists)
                s->Map(area, static_cast<uint32_t>(first), static_cast<uint32_t>(last));
            else
                s->Unmap(area, static_cast<uint32_t>(first), static_cast<uint32_t>(last));
        }
    }
}

// `how` is "poll" or a period in ms, handed on in microseconds: 500 becomes 500000.
void SetAnimate(Station& s, const std::string& how)
{
    if (how == "poll")
        s.animate_poll = true;
    else
        s.AnimateEvery(ParseNumber(how, 1, 3600000, "--animate") * 1000);
}

// The payload or echo mode for function 0x6C. Each call settles udc_echo, so the last --udc for a
// station decides between the two; an empty payload is valid and is not the same as echo.
void SetUdc(Bus& bus, const std::string& arg)
{
    std::string hex;
    const std::vector<Station*> stations = StationsOf(bus, arg, "udc", hex);
    if (hex == "echo") {
        for (Station* s : stations)
            s->udc_echo = true;
        return;
    }
    // The even length and the digit check come before the conversion, so every pair below is two
    // real hex digits and strtol needs no error check of its own. The limit counts digits: 510 of
    // them make 255 bytes.
    if (hex.size() % 2 || hex.size() > 2 * 255 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw ConfigError("--udc '" + arg + "': payload must be pairs of hex digits, at most 255 bytes");
    std::vector<uint8_t> payload;
    for (size_t i = 0; i < hex.size(); i += 2)
        payload.push_back(static_cast<uint8_t>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
    for (Station* s : stations) {
        s->udc_payload = payload;
        s->udc_echo = false;
    }
}

// ID:FN[,FN...]: function codes, decimal or 0x hex.
void SetRefused(Bus& bus, const std::string& arg)
{
    std::string body;
    const std::vector<Station*> stations = StationsOf(bus, arg, "refuse", body);
    for (const std::string& code : Split(body, ',')) {
        const long function = ParseNumber(code, 1, 255, "--refuse function");
        for (Station* s : stations)
            s->refused[static_cast<size_t>(function)] = true;
    }
}

// ID:FN[,FN...][:A-B]: functions the station does not answer at all,
// everywhere or for requests that reach an address of the range.
void SetDeaf(Bus& bus, const std::string& arg)
{
    std::string body;
    const std::vector<Station*> stations = StationsOf(bus, arg, "deaf", body);
    const size_t colon = body.find(':');
    // One Deaf holds all codes of the option, and its range applies to each of them: 3,16:100-109
    // limits both 3 and 16. Separate ranges per function need separate options, which are kept
    // side by side on the station. Without a range, first and last keep their defaults.
    Deaf deaf;
    for (const std::string& code : Split(body.substr(0, colon), ','))
        deaf.functions[static_cast<size_t>(ParseNumber(code, 1, 255, "--deaf function"))] = true;
    if (colon != std::string::npos) {
        const std::string range = body.substr(colon + 1);
        const size_t dash = range.find('-');
        deaf.first = static_cast<int32_t>(ParseNumber(range.substr(0, dash), 0, 65535, "--deaf address"));
        deaf.last = dash == std::string::npos
                        ? deaf.first
                        : static_cast<int32_t>(ParseNumber(range.substr(dash + 1), 0, 65535, "--deaf address"));
        if (deaf.last < deaf.first)
            throw ConfigError("--deaf range '" + range + "' runs backwards");
    }
    for (Station* s : stations)
        s->deaf.push_back(deaf);
}

// ID:ADDR.BIT[:N]
void SetFlip(Bus& bus, const std::string& arg)
{
    std::string body;
    const std::vector<Station*> stations = StationsOf(bus, arg, "flip", body);
    const size_t dot = body.find('.'), colon = body.find(':');
    // The dot must come before the colon, or the lengths worked out from the two positions below
    // would be wrong.
    if (dot == std::string::npos || (colon != std::string::npos && colon < dot))
        throw ConfigError("--flip '" + arg + "': expected ID:ADDR.BIT[:N]");
    Station::Flip flip{};
    flip.address = static_cast<uint16_t>(ParseNumber(body.substr(0, dot), 0, 65535, "--flip address"));
    // In 100.3:5 the dot is at 3 and the colon at 5, so one character, "3", is the bit. Without a
    // colon the length comes from npos and is huge, and substr stops at the end of the text.
    flip.bit = static_cast<uint8_t>(ParseNumber(body.substr(dot + 1, colon - dot - 1), 0, 15, "--flip bit"));
    flip.after = colon == std::string::npos
                     ? 1u
                     : static_cast<uint32_t>(ParseNumber(body.substr(colon + 1), 1, 1000000000, "--flip request"));
    for (Station* s : stations)
        s->flips.push_back(flip);
}

// mbhost's spelling and the long one.
void SetParity(Options& o, const std::string& v)
{
    struct Row {
        const char* short_name;
        const char* long_name;
        char parity;
    };
    static const Row kRows[] = {{"N", "none", 'N'}, {"E", "even", 'E'}, {"O", "odd", 'O'}};
    for (const Row& row : kRows)
        if (v == row.short_name || v == row.long_name) {
            o.parity = row.parity;
            return;
        }
    throw ConfigError("--parity: use N, E or O (or none, even, odd)");
}

void SetTransport(Options& o, Options::Transport t)
{
    // Counts namings, not different transports, so --serial given twice is refused as well.
    // Scenario files go through the same count.
    if (++o.transports_named > 1)
        throw ConfigError("choose one of --serial and --tcp-listen");
    o.transport = t;
}

// Runs while options are still being read, so the file's lines take effect at the place where
// --scenario stands, and a plain value given later overrides the file's.
void ApplyScenarioFile(Options& o, const std::string& path)
{
    struct stat node { };
    // On Linux a directory can be opened as an input stream and then yields nothing, so it would
    // pass for an empty scenario. When stat itself fails, the open below reports the path.
    if (stat(path.c_str(), &node) == 0 && S_ISDIR(node.st_mode))
        throw ConfigError("--scenario: '" + path + "' is a directory, not a scenario file");
    std::ifstream in(path);
    if (!in)
        throw ConfigError("cannot read scenario file '" + path + "'");
    std::stringstream text;
    // For an empty file this sets the stream's fail bit, which does no harm: only str() is read
    // afterwards, and it gives an empty text.
    text << in.rdbuf();
    ApplyScenario(text.str(), path, o);
}

// One option as the command line, the scenario files and the usage text all see it. The form of
// `value` alone decides whether a value is required, optional or refused, so the setter can rely
// on that check.
struct OptionRow {
    const char* name;
    const char* value; // nullptr: a switch; "[...]": a value that may be left out
    const char* help;
    // A plain function pointer, so a lambda here may not capture anything; it gets "" when a
    // switch or an optional value has none.
    void (*set)(Options&, const std::string&);
    bool Optional() const { return value && value[0] == '['; }
};

// The rows' order is the order of the usage text. Setters of repeatable options append, the others
// overwrite, and a row whose setter only stores text needs a matching step in BuildBus to have an
// effect.
const OptionRow kOptions[] = {
    {"station", "LIST", "stations on the bus: 1,2,5-9 (repeatable; default 1)",
     [](Options& o, const std::string& v) { o.stations.push_back(v); }},
    {"set", "ID:AREA:ADDR=[TYPE:]V[,V...]",
     "initial values; AREA coil, di, ir or hr; ID may be a range; TYPE u16, s16, u32, s32, float (/ABCD, /CDAB, "
     "/BADC, /DCBA) or string",
     [](Options& o, const std::string& v) { o.sets.push_back(v); }},
    {"fault", "ID:KIND[:ARG][:fn=F][:addr=A[-B]][:during=T1-T2][:only=N][@N][%P]",
     "inject a fault (repeatable); @N: every Nth request; %P: P percent; during=2s-6s: only then; fn=, addr=: only "
     "requests of that function or first address, @N and only=N counting those",
     [](Options& o, const std::string& v) { o.faults.push_back(v); }},
    {"seed", "N", "the draws of %P faults and of random values without a seed (1): the same seed, the same draws",
     [](Options& o, const std::string& v) { o.seed = static_cast<uint32_t>(ParseNumber(v, 0, 2147483647, "--seed")); }},
    {"map", "ID:AREA:A-B[,C-D]", "only these addresses of the area exist; others answer exception 02 (repeatable)",
     [](Options& o, const std::string& v) { o.maps.push_back(v); }},
    {"unmapped", "ID:AREA:A-B[,C-D]", "these addresses do not exist: exception 02 (repeatable, after --map)",
     [](Options& o, const std::string& v) { o.unmaps.push_back(v); }},
    {"udc", "ID:HEX|ID:echo", "answer function 0x6C with this payload (hex bytes, may be empty) or its own data",
     [](Options& o, const std::string& v) { o.udcs.push_back(v); }},
    {"refuse", "ID:FN[,FN...]", "answer these functions with exception 01, as a device without them (22 or 0x16)",
     [](Options& o, const std::string& v) { o.refuses.push_back(v); }},
    {"deaf", "ID:FN[,FN...][:A-B]",
     "never answer these functions, not even with an exception; with A-B only requests reaching those addresses",
     [](Options& o, const std::string& v) { o.deafs.push_back(v); }},
    {"busy", "ID:queue|drop",
     "a request that comes while an answer is pending: kept and answered after it (queue, the default), or "
     "ignored (drop)",
     [](Options& o, const std::string& v) { o.busies.push_back(v); }},
    {"flip", "ID:ADDR.BIT[:N]",
     "the station's own program flips bit BIT of holding register ADDR once, right after "
     "it answers its Nth request (1)",
     [](Options& o, const std::string& v) { o.flips.push_back(v); }},
    {"lenient", nullptr, "allow what fits a 256-byte frame (2040 bits, 127 registers)",
     [](Options& o, const std::string&) { o.lenient = true; }},
    {"animate", "[ID:]poll|MS", "live values: a step per request or every MS ms; all stations or ID (range)",
     [](Options& o, const std::string& v) {
         // A colon marks the form for named stations, which has to wait for BuildBus; the others
         // apply to the whole bus and are checked here.
         if (v.find(':') != std::string::npos)
             o.animates.push_back(v);
         else if (v == "poll")
             o.animate_poll = true;
         else
             o.animate_ms = ParseNumber(v, 1, 3600000, "--animate");
     }},
    {"ramp", "ID:AREA:A-B[:STEP][@RATE]",
     "live values: each of the range adds STEP (1) every RATE (poll, or a time such as 500ms; 1s)",
     [](Options& o, const std::string& v) { o.ramps.push_back(v); }},
    {"random", "ID:AREA:A-B[:SEED][@RATE]", "live values: each of the range drawn anew every RATE (1s) from SEED",
     [](Options& o, const std::string& v) { o.randoms.push_back(v); }},
    {"scenario", "FILE", "read options from a scenario file", ApplyScenarioFile},
    {"link", "PATH", "pty: place a symlink to the pty at PATH", [](Options& o, const std::string& v) { o.link = v; }},
    {"serial", "DEV", "serve an existing serial device instead of a pty",
     [](Options& o, const std::string& v) {
         SetTransport(o, Options::Transport::Serial);
         o.serial_device = v;
     }},
    {"tcp-listen", "[HOST:]PORT", "serve RTU frames over TCP (host 127.0.0.1; port 0 picks one)",
     [](Options& o, const std::string& v) {
         SetTransport(o, Options::Transport::Tcp);
         // The last colon splits off the port, so a host that contains colons stays whole. With a
         // port alone, tcp_host keeps its default.
         const size_t colon = v.rfind(':');
         if (colon != std::string::npos)
             o.tcp_host = v.substr(0, colon);
         o.tcp_port = static_cast<int>(
             ParseNumber(v.substr(colon == std::string::npos ? 0 : colon + 1), 0, 65535, "--tcp-listen port"));
     }},
    {"baud", "N", "baud rate (9600, as mbhost): serial speed, pacing and the frame gap",
     [](Options& o, const std::string& v) { o.baud = ParseNumber(v, 50, 4000000, "--baud"); }},
    {"parity", "N|E|O", "serial parity, also none|even|odd (N, as mbhost)", SetParity},
    {"stop-bits", "1|2", "serial stop bits (1)",
     [](Options& o, const std::string& v) { o.stop_bits = static_cast<int>(ParseNumber(v, 1, 2, "--stop-bits")); }},
    {"pace", nullptr, "send answers at the baud rate's character time, after the frame gap",
     [](Options& o, const std::string&) { o.pace = true; }},
    {"half-duplex", nullptr, "pace as one half-duplex line: requests take their character times too (implies --pace)",
     [](Options& o, const std::string&) { o.pace = o.half_duplex = true; }},
    {"gap", "MS", "silence that ends a frame of unknown length (from the baud rate, at least 5)",
     [](Options& o, const std::string& v) { o.gap_ms = ParseNumber(v, 1, 10000, "--gap"); }},
    {"echo", "[plain|corrupt:N]", "local echo of the master's bytes; corrupt:N: a bit flipped in every Nth",
     [](Options& o, const std::string& v) {
         o.echo = true;
         if (v.empty() || v == "plain")
             return;
         // rfind with position 0 tests for a prefix; the 8 below is the length of "corrupt:".
         if (v.rfind("corrupt:", 0) != 0)
             throw ConfigError("--echo: use plain or corrupt:N");
         o.echo_corrupt_every = ParseNumber(v.substr(8), 1, 1000000000, "--echo corrupt:N");
     }},
    {"strict-line", nullptr, "pty: bytes sent at other line settings than --baud, --parity, --stop-bits do not decode",
     [](Options& o, const std::string&) { o.strict_line = true; }},
    {"control", "PATH|-", "take commands while running on a Unix socket at PATH, or - for standard input",
     [](Options& o, const std::string& v) { o.control = v; }},
    {"chatter", "MS[:BYTE]", "a foreign byte (00) to the master(s) every MS ms, between frames",
     [](Options& o, const std::string& v) {
         const size_t colon = v.find(':');
         // With no colon the whole text is the period. The byte may be written in hex, as in
         // 500:0xFF, and keeps its default when left out.
         o.chatter_ms = ParseNumber(v.substr(0, colon), 1, 3600000, "--chatter");
         if (colon != std::string::npos)
             o.chatter_byte = static_cast<uint8_t>(ParseNumber(v.substr(colon + 1), 0, 255, "--chatter byte"));
     }},
    {"verbose", nullptr, "log every request and answer to stderr",
     [](Options& o, const std::string&) { o.verbose = true; }},
    {"stats", nullptr, "print per-station counters at exit", [](Options& o, const std::string&) { o.stats = true; }},
    {"dump", "[FILE]", "at exit, the values as scenario lines (nonzero or --set), to FILE or stdout",
     [](Options& o, const std::string& v) {
         o.dump = true;
         // An empty name stands for stdout when the dump is written.
         o.dump_file = v;
     }},
    {"duration", "S", "stop after S seconds",
     [](Options& o, const std::string& v) { o.duration_ms = ParseNumber(v, 1, 864000, "--duration") * 1000; }},
    {"requests", "N", "stop after N request frames",
     [](Options& o, const std::string& v) { o.max_requests = ParseNumber(v, 1, 1000000000, "--requests"); }},
    {"version", nullptr, "mbsim's version and build", [](Options& o, const std::string&) { o.version = true; }},
    {"help", nullptr, "this text", [](Options& o, const std::string&) { o.help = true; }},
};

// Matches whole names only, without the dashes; abbreviations are not accepted. Returns null for
// an unknown name, which both callers turn into an error of their own.
const OptionRow* FindOption(const std::string& name)
{
    for (const OptionRow& row : kOptions)
        if (name == row.name)
            return &row;
    return nullptr;
}

} // namespace

// Splits "IDS:REST" at the first colon: 1-3:hr:0=5 gives stations 1, 2 and 3 and the body hr:0=5.
// It throws if any id is missing from the bus, before the caller has changed any station. The
// pointers are to the bus's own stations.
std::vector<Station*> StationsOf(Bus& bus, const std::string& arg, const std::string& option, std::string& body)
{
    const size_t colon = arg.find(':');
    if (colon == std::string::npos)
        throw ConfigError("--" + option + " '" + arg + "': expected ID:...");
    body = arg.substr(colon + 1);
    std::vector<Station*> stations;
    for (uint8_t id : ParseIdRange(arg.substr(0, colon))) {
        Station* s = bus.Find(id);
        if (!s)
            throw ConfigError("--" + option + " '" + arg + "': station " + std::to_string(id) +
                              " is not on the bus (add --station " + std::to_string(id) + ")");
        stations.push_back(s);
    }
    return stations;
}

void SetValues(Bus& bus, const std::string& arg)
{
    std::string body;
    const std::vector<Station*> stations = StationsOf(bus, arg, "set", body);
    const size_t colon = body.find(':'), eq = body.find('=');
    // An equals sign before the colon means the colon belongs to a type, as in hr=u16:5, and the
    // address is missing. In hr:100=float:1.5 the first colon is at 2 and the equals sign at 6, so
    // the address is 100 and the rest goes to ParseValues.
    if (colon == std::string::npos || eq == std::string::npos || eq < colon)
        throw ConfigError("--set '" + arg + "': expected ID:AREA:ADDR=V[,V...]");
    const Area area = ParseArea(body.substr(0, colon));
    const long address = ParseNumber(body.substr(colon + 1, eq - colon - 1), 0, 65535, "--set address");
    // The values are parsed once, ahead of the loop, so a bad one throws before any station is
    // written.
    const std::vector<uint32_t> values = ParseValues(body.substr(eq + 1), area == Area::Coil || area == Area::Discrete);
    for (Station* s : stations)
        s->Set(area, static_cast<uint32_t>(address), values);
}

void SetFault(Bus& bus, const std::string& arg, uint32_t seed)
{
    std::string body;
    const std::vector<Station*> stations = StationsOf(bus, arg, "fault", body);
    FaultRule rule = ParseFaultRule(body);
    for (Station* s : stations) {
        // The salt must be taken before push_back: size() is then the new rule's own index. Seed,
        // station id and index together fix it, so moving a --fault option among those of its
        // station changes its salt.
        rule.salt = FaultSalt(seed, s->id, s->faults.size());
        s->faults.push_back(rule);
    }
}

// A station has one busy model, so a later call replaces the earlier one.
void SetBusy(Bus& bus, const std::string& arg)
{
    std::string model;
    const std::vector<Station*> stations = StationsOf(bus, arg, "busy", model);
    const Busy busy = ParseBusy(model);
    for (Station* s : stations)
        s->busy = busy;
}

void SetLive(Bus& bus, const std::string& arg, LiveRule::Kind kind, uint32_t seed)
{
    std::string body;
    const std::string option = kind == LiveRule::Kind::Ramp ? "ramp" : "random";
    // StationsOf runs once, before the first pass, so body is filled when the loop uses it. The
    // text is parsed anew for each station because a rule carries its station's id and its own
    // generator.
    for (Station* s : StationsOf(bus, arg, option, body))
        bus.AddLive(ParseLiveRule(kind, s->id, body, seed));
}

// Goes through the words from left to right and stops at the first error by throwing ConfigError.
// It only fills Options; the bus is untouched.
Options ParseCommandLine(int argc, const char* const* argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0)
            throw ConfigError("unexpected argument '" + arg + "' (see --help)");
        std::string name = arg.substr(2), value;
        // Only the first equals sign splits, so --set=1:hr:0=5 gives the name "set" and the value
        // "1:hr:0=5".
        const size_t eq = name.find('=');
        const bool inline_value = eq != std::string::npos;
        if (inline_value) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const OptionRow* row = FindOption(name);
        if (!row)
            throw ConfigError("unknown option '--" + name + "' (see --help)");
        // An optional value given as --dump= is empty and leaves the next word alone, while --dump
        // out.txt takes it.
        if (row->Optional() && !inline_value) {
            // The next word is the value unless it is the next option.
            if (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0)
                value = argv[++i];
        } else if (row->value && !inline_value) {
            // A required value is the next word whatever it looks like, even one that starts with
            // dashes.
            if (i + 1 >= argc)
                throw ConfigError("--" + name + " needs a value " + row->value);
            value = argv[++i];
        } else if (!row->value && inline_value) {
            throw ConfigError("--" + name + " takes no value");
        }
        row->set(o, value);
    }
    return o;
}

// Each line is an option's name without dashes and at most one value, parted by white space; the
// form name=value is not split here. `source` is only used to name the place in error messages.
void ApplyScenario(const std::string& text, const std::string& source, Options& o)
{
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // A hash starts a comment anywhere in the line, so a value cannot contain one.
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::string name, value, extra;
        // Blank and comment-only lines are skipped but still counted, which keeps the numbers in
        // messages true to the file.
        if (!(words >> name))
            continue;
        // A missing word leaves its string empty, and the checks below rely on that. A carriage
        // return at the line's end is white space to >>, so it does not become part of the value.
        words >> value >> extra;
        const std::string where = source + ":" + std::to_string(number) + ": ";
        const OptionRow* row = FindOption(name);
        // Without this a file that names itself would be read without end.
        if (name == "scenario")
            throw ConfigError(where + "scenario files do not nest");
        if (!row || name == "help" || name == "version")
            throw ConfigError(where + "unknown setting '" + name + "'");
        if (row->value && !row->Optional() && value.empty())
            throw ConfigError(where + name + " needs a value " + row->value);
        if (!row->value && !value.empty())
            throw ConfigError(where + name + " takes no value");
        if (!extra.empty())
            throw ConfigError(where + "one value per line (no spaces inside it)");
        // The setters know nothing of files, so their message is thrown again with the place in
        // front, such as "bus.txt:3: ".
        try {
            row->set(o, value);
        } catch (const ConfigError& e) {
            throw ConfigError(where + e.what());
        }
    }
}

// Expects an empty bus and finished Options. Stations must be added first, as every later step
// looks them up and throws if one is missing; the remaining steps go by kind of option, not by the
// order on the command line.
void BuildBus(const Options& o, Bus& bus)
{
    bus.SetLimits(o.lenient ? kLenientLimits : kStrictLimits);
    for (const std::string& list : o.stations)
        for (const std::string& range : Split(list, ','))
            for (uint8_t id : ParseIdRange(range))
                bus.Add(id);
    if (o.stations.empty())
        bus.Add(1);
    for (const std::string& arg : o.sets)
        SetValues(bus, arg);
    for (const std::string& arg : o.faults)
        SetFault(bus, arg, o.seed);
    // All ramps are added ahead of all random rules, even if the options were given the other way
    // round.
    for (const std::string& arg : o.ramps)
        SetLive(bus, arg, LiveRule::Kind::Ramp, o.seed);
    for (const std::string& arg : o.randoms)
        SetLive(bus, arg, LiveRule::Kind::Random, o.seed);
    for (const std::string& arg : o.udcs)
        SetUdc(bus, arg);
    for (const std::string& arg : o.refuses)
        SetRefused(bus, arg);
    for (const std::string& arg : o.deafs)
        SetDeaf(bus, arg);
    for (const std::string& arg : o.busies)
        SetBusy(bus, arg);
    for (const std::string& arg : o.flips)
        SetFlip(bus, arg);
    // Maps first, so that holes can be cut in a map whatever the order given.
    for (const std::string& arg : o.maps)
        SetExisting(bus, arg, "map", true);
    for (const std::string& arg : o.unmaps)
        SetExisting(bus, arg, "unmapped", false);
    // These apply to every station; the loop after this one adds what was given for single ids or
    // ranges.
    for (const auto& entry : bus.Stations()) {
        if (o.animate_poll)
            SetAnimate(*entry.second, "poll");
        if (o.animate_ms)
            entry.second->AnimateEvery(o.animate_ms * 1000);
    }
    for (const std::string& arg : o.animates) {
        std::string how;
        for (Station* s : StationsOf(bus, arg, "animate", how))
            SetAnimate(*s, how);
    }
}

// Bits on the line for one character: a start bit, eight data bits, parity if used, and the stop
// bits. 8N1 makes 10 and 8E1 makes 11.
int BitsPerChar(const Options& o)
{
    return 1 + 8 + (o.parity == 'N' ? 0 : 1) + o.stop_bits;
}

// Silence in microseconds that ends a frame; a --gap value is used as given, even below the 5 ms
// floor.
long GapMicros(const Options& o)
{
    if (o.gap_ms)
        return o.gap_ms * 1000;
    // Four character times, and never less than 5 ms: scheduling on a busy
    // machine splits a burst more often than that.
    const long four_chars = 4L * BitsPerChar(o) * 1000000L / o.baud;
    // At 9600 baud and 10 bits four characters take 40000000 / 9600 = 4166 us, so the floor of
    // 5000 applies; at 1200 baud the result is 33333.
    return four_chars > 5000 ? four_chars : 5000;
}

std::string UsageText()
{
    std::string text = "usage: mbsim [options]\n"
                       "Simulates Modbus RTU stations on a pty (default), a serial device or TCP.\n\noptions:\n";
    for (const OptionRow& row : kOptions) {
        std::string left = std::string("  --") + row.name + (row.value ? std::string(" ") + row.value : "");
        // Help starts at column 34. "  --station LIST" is padded to it, while the 36 characters of
        // the --set row push its help onto a line of its own.
        if (left.size() < 34)
            left.resize(34, ' ');
        else
            left += "\n" + std::string(34, ' ');
        text += left + row.help + "\n";
    }
    text += "\nfault kinds:\n";
    for (const FaultKind& kind : FaultKinds()) {
        const bool window = kind.stage == FaultStage::Station;
        // Indexed by the number behind kind.extra, so the entries must stay in the order of that
        // enum.
        static const char* const kExtra[] = {"", "[:BYTE[,BYTE...]]", "[:CODE]"};
        std::string left = std::string("  ") + kind.name +
                           (window           ? "[:T1-T2]"
                            : kind.takes_arg ? ":N"
                                             : "") +
                           kExtra[static_cast<int>(kind.extra)];
        // resize also cuts, so a kind's name with its arguments has to stay under 34 characters to
        // be shown whole and apart from its help.
        left.resize(34, ' ');
        text += left + kind.help + "\n";
    }
    return text;
}

} // namespace mbsim
