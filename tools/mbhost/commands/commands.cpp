#include "commands/commands.h"

#include "commands/poll_loop.h"
#include "commands/scan.h"
#include "commands/tag_reading.h"
#include "commands/watch.h"
#include "config/project.h"
#include "config/protocol.h"
#include "host/diagnosis.h"
#include "host/link.h"
#include "host/supervision.h"
#include "os/build_id.h"
#include "os/process.h"
#include "report/output.h"
#include "report/printer.h"
#include "report/run_log.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace mbhost {
namespace {

// What the commands of one chain share.
struct Shared {
    std::unique_ptr<Link> link; // the command-line link
    bool warnedInputWrite = false;
};

// One command of the chain: its own options, and what the chain shares.
struct Context {
    const Options& options;
    Printer& printer;
    RunLog& log;
    std::FILE* err;
    const DriverLibrary& library;
    Trace* trace;
    Shared& shared;

    int Fail(const std::string& message, int code = kExitBadInput) const { return printer.Error(message, code); }
    void Print(const std::string& text) const { printer.Put(text); }
};

// A link as the host sets it up: a protocol name the driver knows, and in
// --json mode the driver's connect lines kept off standard output's JSON.
std::unique_ptr<Link> StartLink(const Context& c, const LinkConfig& config, std::string& error)
{
    if (!CheckProtocol(config.protocol, error)) {
        error = "link '" + config.name + "': " + error;
        return nullptr;
    }
    if (!CheckLinkSettings(config, error)) {
        return nullptr;
    }
    auto link = std::make_unique<Link>(c.library, config, c.trace);
    Printer* printer = &c.printer;
    std::string name = config.name;
    if (c.options.json) {
        link->CaptureDriverOutput(
            [printer, name](const std::string& line) { printer->Put(DriverOutputJson(name, line)); });
    }
    if (c.options.quiet) {
        // Off the terminal; JSON keeps them as events.
        link->CaptureDriverDebug([printer, name](const std::string& line) {
            if (printer->Json()) {
                printer->Put(DriverDebugJson(name, line));
            }
        });
    }
    if (!link->Start(error)) {
        return nullptr;
    }
    return link;
}

// The one link of read, write, status and udc: defaults and the options,
// started by the first command that needs it.
Link* CommandLineLink(Context& c, std::string& error)
{
    if (!c.shared.link) {
        LinkConfig config;
        ApplyOverrides(config, c.options.link);
        c.shared.link = StartLink(c, config, error);
    }
    return c.shared.link.get();
}

using Args = std::vector<std::string>;

std::string ValueSyntax(ValueFormat format)
{
    switch (format) {
    case ValueFormat::U32:
        return "an integer from 0 to 4294967295, or 0x hex";
    case ValueFormat::S32:
        return "an integer from -2147483648 to 2147483647, or 0x hex";
    case ValueFormat::Float:
        return "a decimal number such as 21.5 or -1e3";
    default:
        return "decimal or 0x hex, -32768 to 65535";
    }
}

// Each argument from `first` on, parsed by `parse`; `bad` names the first one refused.
template <typename T>
bool ParseEach(const Args& args, std::size_t first, bool (*parse)(const std::string&, T&), std::vector<T>& out,
               std::string& bad)
{
    for (std::size_t i = first; i < args.size(); ++i) {
        T v{};
        if (!parse(args[i], v)) {
            bad = args[i];
            return false;
        }
        out.push_back(v);
    }
    return true;
}

// The driver writes area 3 (input registers, which Modbus cannot write) to
// the holding registers of the same number; said once per run.
void WarnInputRegisterWrite(const Context& c, const LinkTag& tag, const PortActivity& activity)
{
    const std::vector<uint8_t>& request = activity.request;
    if (c.shared.warnedInputWrite || ((tag.packed >> 16) & 0xFF) != AREA_INPUT_REGS || request.size() < 4) {
        return;
    }
    c.shared.warnedInputWrite = true;
    char function[8];
    std::snprintf(function, sizeof function, "%02X", request[1]);
    std::fprintf(c.err,
                 "mbhost: warning: %s names input registers, which cannot be written: the driver "
                 "sent function %s to holding register %u instead\n",
                 tag.text.c_str(), function, static_cast<unsigned>(request[2] << 8 | request[3]));
}

Reading WriteTag(const Context& c, Link& link, const LinkTag& tag, const std::vector<uint16_t>& values,
                 const DisplayFormat& format)
{
    Reading r = ReadingOf(link, tag, format);
    r.values = values;
    r.at = Now();
    std::array<uint16_t, 8> before{};
    bool counted = ReadCounters(link, before);
    r.ok = link.Write(tag, values);
    if (r.ok && !link.LastSkipped()) {
        WarnInputRegisterWrite(c, tag, link.Activity());
    }
    Settle(link, r, before, counted);
    return r;
}

// Bits take 0 or 1: the driver would write any other value as 1 and say ok.
bool CheckWriteValues(const LinkTag& tag, const std::vector<uint16_t>& values, std::string& error)
{
    uint8_t area = static_cast<uint8_t>(tag.packed >> 16);
    uint8_t bit = static_cast<uint8_t>(tag.packed >> 24);
    bool wire = area < AREA_INTERNAL_FIRST || area == AREA_STATION_BITS; // not the driver's own
    bool bits =
        wire && (tag.tag.DataType == DATA_TYPE_BITS || ((tag.packed >> 8) & 0xFF) == DATA_TYPE_BITS || bit <= 15);
    for (uint16_t v : values) {
        if (bits && v > 1) {
            error = "tag '" + tag.text + "' holds bits: values are 0 or 1, not " + std::to_string(v);
            return false;
        }
    }
    return true;
}

// A refused tag is bad input: in --json mode its error line follows the result.
int ExitOf(const Context& c, const Reading& r)
{
    if (r.ok) {
        return kExitOk;
    }
    if (r.failure.kind != "refused") {
        return kExitExchangeFailed;
    }
    if (c.printer.Json()) {
        c.printer.Put(ErrorJson("tag '" + r.tag + "': " + r.failure.text, kExitBadInput));
    }
    return kExitBadInput;
}

// A command checked and ready to run: nothing of it is sent before every
// command of the chain is checked.
using Step = std::function<int()>;

int PrepareRead(Context& c, const Args& args, Step& step)
{
    int64_t count = 1;
    if (args.empty() || args.size() > 2) {
        return c.Fail("usage: read TAG [COUNT]");
    }
    if (args.size() == 2 && !ParseInteger(args[1], 1, 65535, count)) {
        return c.Fail("COUNT must be 1 to 65535, not '" + args[1] + "'");
    }
    std::string error;
    Link* link = CommandLineLink(c, error);
    if (link == nullptr) {
        return c.Fail(error);
    }
    if (c.options.repeat) {
        TagEntry entry;
        entry.tag = args[0];
        entry.count = static_cast<int32_t>(count);
        PolledLink polled;
        if (!WatchedLink(*link, {entry}, c.options, polled, error)) {
            return c.Fail(error);
        }
        step = [c, polled]() {
            std::vector<PolledLink> links{polled};
            return PollLinks(links, c.options, c.printer, c.log);
        };
        return kExitOk;
    }
    const DisplayFormat& format = c.options.display;
    LinkTag tag;
    if (!link->AddTag("", args[0], ElementsOf(static_cast<int32_t>(count), format), tag, error) ||
        !FormatSuits(tag, format, error) || !link->Serves(tag, false, error)) {
        return c.Fail(error);
    }
    step = [c, link, tag]() mutable {
        std::vector<uint16_t> values;
        Reading r = ReadTag(*link, tag, values, c.options.display);
        c.Print(c.options.json ? ReadingJson(r) : ReadingText(r));
        c.log.Cycle(0, {r});
        return ExitOf(c, r);
    };
    return kExitOk;
}

int PrepareWrite(Context& c, const Args& args, Step& step)
{
    if (args.size() < 2) {
        return c.Fail("usage: write TAG VALUE...");
    }
    const DisplayFormat& format = c.options.display;
    std::vector<uint16_t> values;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (!EncodeValue(args[i], format.format, format.order, values)) {
            return c.Fail("bad value '" + args[i] + "' (" + ValueSyntax(format.format) + ")");
        }
    }
    std::string error;
    Link* link = CommandLineLink(c, error);
    LinkTag tag;
    if (link == nullptr || !link->AddTag("", args[0], static_cast<int32_t>(values.size()), tag, error) ||
        !FormatSuits(tag, format, error) || !link->Serves(tag, true, error) || !CheckWriteValues(tag, values, error)) {
        return c.Fail(error);
    }
    step = [c, link, tag, values]() {
        Reading r = WriteTag(c, *link, tag, values, c.options.display);
        c.Print(c.options.json ? WriteJson(r) : WriteText(r));
        return ExitOf(c, r);
    };
    return kExitOk;
}

// A project's links, started and with every tag described, and what each
// writes once before the first cycle.
struct PollPlan {
    std::vector<std::unique_ptr<Link>> owned;
    std::vector<PolledLink> links;
    std::vector<std::vector<std::pair<LinkTag, SetEntry>>> sets; // per link
};

int RunPollPlan(const Context& c, PollPlan& plan)
{
    for (std::size_t i = 0; i < plan.links.size(); ++i) {
        const std::string& name = plan.links[i].link->Config().name;
        for (const auto& [tag, set] : plan.sets[i]) {
            Reading r = WriteTag(c, *plan.links[i].link, tag, set.values, DisplayFormat{});
            if (!r.ok) {
                std::string why = r.skipped.empty() ? r.failure.text : "skipped: " + r.skipped;
                return c.Fail("link '" + name + "': setting " + set.tag + " failed: " + why,
                              r.failure.kind == "refused" ? kExitBadInput : kExitExchangeFailed);
            }
        }
    }
    return PollLinks(plan.links, c.options, c.printer, c.log);
}

int PreparePoll(Context& c, const Args& args, Step& step)
{
    if (args.size() != 1) {
        return c.Fail("usage: poll FILE");
    }
    Project project;
    std::string error;
    if (!LoadProject(args[0], project, error)) {
        return c.Fail(error);
    }
    const DisplayFormat& format = c.options.display;
    auto plan = std::make_shared<PollPlan>();
    for (LinkConfig& config : project.links) {
        ApplyOverrides(config, c.options.link);
        PolledLink polled;
        plan->owned.push_back(StartLink(c, config, error));
        polled.link = plan->owned.back().get();
        if (polled.link == nullptr) {
            return c.Fail(error);
        }
        plan->sets.emplace_back();
        for (const SetEntry& set : config.sets) {
            LinkTag tag;
            int32_t n = static_cast<int32_t>(set.values.size());
            if (!polled.link->AddTag("", set.tag, n, tag, error) || !polled.link->Serves(tag, true, error) ||
                !CheckWriteValues(tag, set.values, error)) {
                return c.Fail("link '" + config.name + "': " + error);
            }
            plan->sets.back().emplace_back(tag, set);
        }
        for (std::size_t i = 0; i < config.tags.size(); ++i) {
            const TagEntry& entry = config.tags[i];
            // The tag's own type and word order win over the command line's.
            DisplayFormat tagFormat = format;
            tagFormat.format = entry.format.value_or(format.format);
            tagFormat.order = entry.order.value_or(format.order);
            LinkTag tag;
            if (!polled.link->AddTag(entry.name, entry.tag, ElementsOf(entry.count, tagFormat), tag, error) ||
                !FormatSuits(tag, tagFormat, error) || !polled.link->Serves(tag, false, error)) {
                std::string which = entry.name.empty() ? std::to_string(i + 1) : "'" + entry.name + "'";
                return c.Fail(args[0] + ": link '" + config.name + "' tag " + which + " (" + entry.tag + "): " + error);
            }
            polled.tags.push_back(tag);
            polled.formats.push_back(tagFormat);
            polled.values.emplace_back();
            polled.last.emplace_back();
        }
        plan->links.push_back(std::move(polled));
    }
    step = [c, plan]() { return RunPollPlan(c, *plan); };
    return kExitOk;
}

int PrepareWatch(Context& c, const Args& args, Step& step)
{
    std::vector<TagEntry> tags;
    std::string error;
    if (!ParseWatchArgs(args, tags, error)) {
        return c.Fail(error);
    }
    Link* link = CommandLineLink(c, error);
    PolledLink polled;
    if (link == nullptr || !WatchedLink(*link, tags, c.options, polled, error)) {
        return c.Fail(error);
    }
    step = [c, polled]() {
        std::vector<PolledLink> links{polled};
        return PollLinks(links, c.options, c.printer, c.log);
    };
    return kExitOk;
}

int PrepareStatus(Context& c, const Args& args, Step& step)
{
    std::vector<uint8_t> stations;
    std::string bad;
    if (!ParseEach(args, 0, ParseByte, stations, bad)) {
        return c.Fail("STATION must be 0 to 255, not '" + bad + "'");
    }
    std::string error;
    Link* link = CommandLineLink(c, error);
    if (link == nullptr) {
        return c.Fail(error);
    }
    if (stations.empty()) {
        stations.push_back(static_cast<uint8_t>(link->Config().station));
    }
    step = [c, link, stations]() {
        StatusReport report;
        report.link = link->Config().name;
        report.at = Now();
        for (uint8_t s : stations) {
            report.stations.push_back(ReadStationStatus(*link, s));
            report.stationStats.push_back(ReadStationStats(*link, s));
        }
        report.countersOk = ReadCounters(*link, report.counters);
        report.linkCountersOk = ReadLinkCounters(*link, report.linkCounters);
        if (const EchoCounts* echo = link->Echo()) {
            report.echo = true;
            report.echoCounts = *echo;
        }
        c.Print(c.options.json ? StatusJson(report) : StatusText(report));
        return report.countersOk ? kExitOk : kExitExchangeFailed;
    };
    return kExitOk;
}

int PrepareUserCommand(Context& c, const Args& args, Step& step)
{
    uint8_t station = 0;
    if (args.empty() || args.size() > 8 || !ParseByte(args[0], station)) {
        return c.Fail("usage: udc STATION [BYTE...] (up to 7 bytes)");
    }
    std::vector<uint8_t> data;
    std::string bad;
    if (!ParseEach(args, 1, ParseByte, data, bad)) {
        return c.Fail("bad byte '" + bad + "' (0 to 255)");
    }
    std::string error;
    Link* link = CommandLineLink(c, error);
    if (link == nullptr) {
        return c.Fail(error);
    }
    step = [c, link, station, data]() {
        std::vector<uint8_t> answer;
        Diagnosis why;
        bool ok = SendUserCommand(*link, station, data, answer, why);
        c.Print(c.options.json ? UserCommandJson(station, ok, answer, why) : UserCommandText(station, ok, answer, why));
        return ok ? kExitOk : kExitExchangeFailed;
    };
    return kExitOk;
}

// Its options were checked with the chain's (CheckLists); each setting's
// link is opened as the scan comes to it.
int PrepareScan(Context& c, const Args&, Step& step)
{
    step = [c]() { return RunScan(c.options, c.library, c.trace, c.printer); };
    return kExitOk;
}

struct CommandRow {
    const char* name;
    int (*prepare)(Context&, const Args&, Step&);
};

constexpr CommandRow kCommands[] = {
    {"read", PrepareRead},     {"write", PrepareWrite},     {"poll", PreparePoll}, {"watch", PrepareWatch},
    {"status", PrepareStatus}, {"udc", PrepareUserCommand}, {"scan", PrepareScan},
};

// A --baud or --parity list, and --stations, belong to scan alone.
bool CheckLists(const Command& command, const CommandRow& row, std::string& error)
{
    const Options& o = command.options;
    if (row.prepare == PrepareScan) {
        return CheckScan(o, command.args, error);
    }
    if (o.bauds.size() > 1 || o.parities.size() > 1 || !o.stations.empty()) {
        error = std::string(o.stations.empty() ? "a list of --baud or --parity values" : "--stations") +
                " is for scan; " + row.name + " takes one line setting";
        return false;
    }
    return true;
}

const CommandRow* Find(const std::string& name)
{
    for (const CommandRow& row : kCommands) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}

// Which mbhost and which driver: each with its build, so that a bench log
// names the very files that ran.
int PrintVersion(const Options& options, std::FILE* out, std::FILE* err)
{
    std::string build = ModuleBuild(reinterpret_cast<const void*>(&PrintVersion));
    std::fprintf(out, "%s%s\n", VersionText().c_str(), build.empty() ? "" : (" (" + build + ")").c_str());
    std::string error;
    auto library = DriverLibrary::Load(options.library.empty() ? DefaultLibraryPath() : options.library, error);
    if (!library) {
        std::fprintf(err, "mbhost: %s\n", error.c_str());
        return kExitBadInput;
    }
    build = library->Build();
    std::fprintf(out, "driver %s%s\n", library->Path().c_str(), build.empty() ? "" : (" (" + build + ")").c_str());
    return kExitOk;
}

} // namespace

int RunCommand(const Options& options, std::FILE* out, std::FILE* err)
{
    if (options.help) {
        std::fputs(Usage().c_str(), out);
        return kExitOk;
    }
    if (options.version) {
        return PrintVersion(options, out, err);
    }
    if (options.listProtocols) {
        for (const std::string& name : KnownProtocols()) {
            std::fprintf(out, "%s\n", name.c_str());
        }
        return kExitOk;
    }
    Printer printer(out, err, options.json);
    std::vector<const CommandRow*> rows;
    for (const Command& command : options.commands) {
        const CommandRow* row = Find(command.name);
        if (row == nullptr) {
            return printer.Error("unknown command '" + command.name + "' (try --help)", kExitBadInput);
        }
        if (row->prepare == PreparePoll && options.commands.size() > 1) {
            return printer.Error("poll runs alone (its links come from the project)", kExitBadInput);
        }
        if (row->prepare == PrepareScan && options.commands.size() > 1) {
            return printer.Error("scan runs alone (it opens the line at each setting it tries)", kExitBadInput);
        }
        std::string error;
        if (!CheckLists(command, *row, error)) {
            return printer.Error(error, kExitBadInput);
        }
        rows.push_back(row);
    }
    std::string error;
    RunLog log;
    if (!options.logFile.empty() && !log.Open(options.logFile, options.logFormat, error)) {
        return printer.Error(error, kExitBadInput);
    }
    std::string path = options.library.empty() ? DefaultLibraryPath() : options.library;
    auto library = DriverLibrary::Load(path, error);
    if (!library) {
        return printer.Error(error, kExitBadInput);
    }
    Trace trace(err);
    Shared shared;
    std::vector<Step> steps(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Command& command = options.commands[i];
        Context context{command.options, printer, log, err, *library, command.options.trace ? &trace : nullptr, shared};
        int code = rows[i]->prepare(context, command.args, steps[i]);
        if (code != kExitOk) {
            return code; // nothing was sent
        }
    }
    int worst = kExitOk;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Ctrl-C, SIGTERM or a reader that went away: the rest is not run.
        if (i > 0 && (StopRequested() || std::ferror(out) != 0)) {
            break;
        }
        int code = steps[i]();
        if (code == kExitBadInput) {
            return code; // the rest would run on a link that is not there
        }
        worst = std::max(worst, code);
    }
    return worst;
}

} // namespace mbhost
