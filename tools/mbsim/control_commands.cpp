/*
 * Turns one line of text into a change or a query on the bus and a text answer. RunControl splits
 * the line, finds its row in kCommands, checks the argument against the row and calls the row's
 * function with a Context. The functions report bad input by throwing ConfigError, which
 * RunControl turns into the error line; InCommandWords first rewords messages that name a
 * command-line option. StateText serves the dump command.
 */
#include "control_commands.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "config_error.h"
#include "dump.h"
#include "options.h"
#include "stats.h"

namespace mbsim {
namespace {

// Made afresh for each command; when a command throws, the lines gathered in out are dropped and
// only the error is answered.
struct Context {
    Bus& bus;
    uint32_t seed;
    std::string out; // the answer's lines before "ok"
};

// ID:AREA:ADDR[:COUNT] as "1:hr:0 = 5 6 7", one line per station.
void Get(Context& c, const std::string& arg)
{
    std::string body;
    // StationsOf gives the stations named and leaves the rest of the argument in body: 1:hr:10:3
    // leaves hr:10:3, from which come address 10 and count 3.
    const std::vector<Station*> stations = StationsOf(c.bus, arg, "get", body);
    const size_t colon = body.find(':');
    if (colon == std::string::npos)
        throw ConfigError("get '" + arg + "': expected ID:AREA:ADDR[:COUNT]");
    const Area area = ParseArea(body.substr(0, colon));
    const std::string where = body.substr(colon + 1);
    const size_t more = where.find(':');
    const long address = ParseNumber(where.substr(0, more), 0, 65535, "get address");
    // The upper limit keeps the last address at 65535 or below: from address 65530 at most 6
    // values.
    const long count =
        more == std::string::npos ? 1 : ParseNumber(where.substr(more + 1), 1, 65536 - address, "get count");
    for (const Station* s : stations) {
        c.out += std::to_string(s->id) + ":" + AreaName(area) + ":" + std::to_string(address) + " =";
        for (long i = 0; i < count; ++i)
            c.out += " " + std::to_string(s->Value(area, static_cast<uint32_t>(address + i)));
        c.out += "\n";
    }
}

// ID[:KIND]: every fault of the station, or those of one kind.
void Clear(Context& c, const std::string& arg)
{
    std::string kind;
    const size_t colon = arg.find(':');
    // A bare ID gets a colon so that it has the ID:REST form, with an empty kind that matches all
    // rules.
    for (Station* s : StationsOf(c.bus, colon == std::string::npos ? arg + ":" : arg, "clear", kind)) {
        // Checked before the first erase, so an unknown kind leaves the faults as they were.
        if (!kind.empty() && !FindFaultKind(kind))
            throw ConfigError("clear '" + arg + "': unknown fault kind '" + kind + "'");
        auto& faults = s->faults;
        faults.erase(std::remove_if(faults.begin(), faults.end(),
                                    [&](const FaultRule& r) { return kind.empty() || kind == r.kind->name; }),
                     faults.end());
    }
}

void Off(Context& c, const std::string& arg)
{
    SetFault(c.bus, arg + ":off", c.seed);
}

// Removes all off rules of the station, those with a time window included, not just the one Off
// added.
void On(Context& c, const std::string& arg)
{
    Clear(c, arg + ":off");
}

void Still(Context& c, const std::string& arg)
{
    std::string rest;
    for (Station* s : StationsOf(c.bus, arg + ":", "still", rest))
        c.bus.RemoveLive(s->id);
}

struct CommandRow {
    const char* name;
    const char* arg; // nullptr: none
    const char* help;
    void (*run)(Context&, const std::string&);
};

void Help(Context& c, const std::string&);

// RunControl looks names up here, and Help prints the rows in this order. A null arg means that
// the command refuses an argument; any other arg makes one required and is quoted in the error.
const CommandRow kCommands[] = {
    {"set", "ID:AREA:ADDR=[TYPE:]V[,V...]", "store values, as --set",
     [](Context& c, const std::string& a) { SetValues(c.bus, a); }},
    {"get", "ID:AREA:ADDR[:COUNT]", "show COUNT values (1) from ADDR", Get},
    {"fault", "ID:KIND[:ARG][:fn=F][:addr=A[-B]][:during=T1-T2][:only=N][@N][%P]", "add a fault, as --fault",
     [](Context& c, const std::string& a) { SetFault(c.bus, a, c.seed); }},
    {"clear", "ID[:KIND]", "remove the station's faults, or those of one kind", Clear},
    {"busy", "ID:queue|drop", "what the station does with a request while an answer is pending, as --busy",
     [](Context& c, const std::string& a) { SetBusy(c.bus, a); }},
    {"off", "ID", "switch the station off (a fault ID:off)", Off},
    {"on", "ID", "switch it on again (its off faults removed)", On},
    {"ramp", "ID:AREA:A-B[:STEP][@RATE]", "start a ramp, as --ramp",
     [](Context& c, const std::string& a) { SetLive(c.bus, a, LiveRule::Kind::Ramp, c.seed); }},
    {"random", "ID:AREA:A-B[:SEED][@RATE]", "start random values, as --random",
     [](Context& c, const std::string& a) { SetLive(c.bus, a, LiveRule::Kind::Random, c.seed); }},
    {"still", "ID", "end the station's ramps and random values", Still},
    {"dump", nullptr, "the values, faults and live values as scenario lines",
     [](Context& c, const std::string&) { c.out += StateText(c.bus); }},
    {"stats", nullptr, "the counters, as --stats", [](Context& c, const std::string&) { c.out += StatsText(c.bus); }},
    {"help", nullptr, "this list", Help},
};

void Help(Context& c, const std::string&)
{
    for (const CommandRow& row : kCommands) {
        std::string left = std::string(row.name) + (row.arg ? std::string(" ") + row.arg : "");
        // Help texts start at column 44, or two spaces after a longer left part, as for fault.
        left.resize(std::max<size_t>(left.size() + 2, 44), ' ');
        c.out += left + row.help + "\n";
    }
}

// The option parsers name the option a fault was given with ("--fault
// '7:off': ..."); on the control socket it was a command: name it, with the
// argument as it was typed when the option's own text was another.
std::string InCommandWords(const std::string& why, const std::string& name, const std::string& arg)
{
    if (why.rfind("--", 0) != 0) {
        return why;
    }
    // With name off and arg 7, "--fault '7:off': no such station" gives the option fault and the
    // rest from the space on; the quoted 7:off is replaced by 7, and the result is "off 7: no such
    // station".
    const size_t end = why.find_first_of(" :", 2);
    std::string rest = end == std::string::npos ? std::string() : why.substr(end);
    const std::string option = why.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    // When the option is the command itself, the quoted text is what was typed and stays.
    if (option != name && rest.rfind(" '", 0) == 0) {
        const size_t close = rest.find('\'', 2);
        if (close != std::string::npos) {
            rest = " " + arg + rest.substr(close + 1);
        }
    }
    return name + rest;
}

} // namespace

std::string RunControl(Bus& bus, const std::string& line, uint32_t seed)
{
    std::istringstream words(line);
    std::string name, arg, extra;
    // The third word serves only to detect too many; blanks inside an argument therefore lead to
    // an error.
    words >> name >> arg >> extra;
    if (name.empty())
        return "error: an empty line (try help)\n";
    const CommandRow* row = nullptr;
    for (const CommandRow& r : kCommands)
        if (name == r.name)
            row = &r;
    if (!row)
        return "error: unknown command '" + name + "' (try help)\n";
    if (row->arg && arg.empty())
        return "error: " + name + " needs " + row->arg + "\n";
    if ((!row->arg && !arg.empty()) || !extra.empty())
        return "error: " + name + (row->arg ? " takes one argument, " + std::string(row->arg) : " takes no argument") +
               "\n";
    Context c{bus, seed, {}};
    try {
        row->run(c, arg);
    } catch (const ConfigError& e) {
        // The bus keeps the stations it started with: the hint to add one
        // with --station is for the command line.
        std::string why = e.what();
        const size_t hint = why.find(" (add --station ");
        return "error: " + InCommandWords(why.substr(0, hint), name, arg) + "\n";
    }
    return c.out + "ok\n";
}

std::string StateText(const Bus& bus)
{
    std::string text = DumpText(bus);
    // A fault's text lacks its station, so the map key goes before it; a live rule's text is
    // written as it is. Both follow the station line that DumpText puts first.
    for (const auto& entry : bus.Stations())
        for (const FaultRule& rule : entry.second->faults)
            text += "fault " + std::to_string(entry.first) + ":" + rule.text + "\n";
    for (const LiveRule& rule : bus.Live())
        text += std::string(rule.kind == LiveRule::Kind::Ramp ? "ramp " : "random ") + rule.text + "\n";
    return text;
}

} // namespace mbsim
