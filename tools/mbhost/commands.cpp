#include "commands.h"

#include "config/project.h"
#include "config/protocol.h"
#include "host/diagnosis.h"
#include "host/link.h"
#include "host/supervision.h"
#include "output.h"
#include "poll_loop.h"
#include "tag_reading.h"
#include "watch.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace mbhost {
namespace {

struct Context {
    const Options& options;
    std::FILE* out;
    std::FILE* err;
    const DriverLibrary& library;
    Trace* trace;
    std::unique_ptr<Link> link; // the command-line link, shared by joined commands
    bool warnedInputWrite = false;

    int Fail(const std::string& message, int code = kExitBadInput) const
    {
        std::fprintf(err, "mbhost: %s\n", message.c_str());
        return code;
    }
    void Print(const std::string& text) const
    {
        std::fputs(text.c_str(), out);
        std::fflush(out);
    }
};

// A link as the host sets it up: a protocol name the driver knows, and in
// --json mode the driver's connect lines kept off standard output's JSON.
std::unique_ptr<Link> StartLink(const Context& c, const LinkConfig& config, std::string& error)
{
    if (!CheckProtocol(config.protocol, error)) {
        error = "link '" + config.name + "': " + error;
        return nullptr;
    }
    auto link = std::make_unique<Link>(c.library, config, c.trace);
    if (c.options.json) {
        std::FILE* out = c.out;
        std::string name = config.name;
        link->CaptureDriverOutput(
            [out, name](const std::string& line) { std::fputs(DriverOutputJson(name, line).c_str(), out); });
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
    if (!c.link) {
        LinkConfig config;
        ApplyOverrides(config, c.options.link);
        c.link = StartLink(c, config, error);
    }
    return c.link.get();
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
void WarnInputRegisterWrite(Context& c, const LinkTag& tag, const PortActivity& activity)
{
    const std::vector<uint8_t>& request = activity.request;
    if (c.warnedInputWrite || ((tag.packed >> 16) & 0xFF) != AREA_INPUT_REGS || request.size() < 4) {
        return;
    }
    c.warnedInputWrite = true;
    char function[8];
    std::snprintf(function, sizeof function, "%02X", request[1]);
    std::fprintf(c.err,
                 "mbhost: warning: %s names input registers, which cannot be written: the driver "
                 "sent function %s to holding register %u instead\n",
                 tag.text.c_str(), function, static_cast<unsigned>(request[2] << 8 | request[3]));
}

Reading WriteTag(Context& c, Link& link, const LinkTag& tag, const std::vector<uint16_t>& values)
{
    Reading r = ReadingOf(link, tag, c.options.display);
    r.values = values;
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

int ExitOf(const Reading& r)
{
    if (r.ok) {
        return kExitOk;
    }
    return r.failure.kind == "refused" ? kExitBadInput : kExitExchangeFailed;
}

int RunRead(Context& c, const Args& args)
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
    if (link != nullptr && c.options.repeat) {
        return WatchTags(*link, {TagEntry{"", args[0], static_cast<int32_t>(count)}}, c.options, c.out, c.err);
    }
    const DisplayFormat& format = c.options.display;
    LinkTag tag;
    if (link == nullptr || !link->AddTag("", args[0], ElementsOf(static_cast<int32_t>(count), format), tag, error) ||
        !FormatSuits(tag, format, error)) {
        return c.Fail(error);
    }
    std::vector<uint16_t> values;
    Reading r = ReadTag(*link, tag, values, format);
    c.Print(c.options.json ? ReadingJson(r) : ReadingText(r));
    return ExitOf(r);
}

int RunWrite(Context& c, const Args& args)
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
        !FormatSuits(tag, format, error)) {
        return c.Fail(error);
    }
    if (!CheckWriteValues(tag, values, error)) {
        return c.Fail(error);
    }
    Reading r = WriteTag(c, *link, tag, values);
    c.Print(c.options.json ? WriteJson(r) : WriteText(r));
    return ExitOf(r);
}

int RunPoll(Context& c, const Args& args)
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
    std::vector<std::unique_ptr<Link>> owned;
    std::vector<PolledLink> links;
    for (LinkConfig& config : project.links) {
        ApplyOverrides(config, c.options.link);
        PolledLink polled;
        owned.push_back(StartLink(c, config, error));
        polled.link = owned.back().get();
        if (polled.link == nullptr) {
            return c.Fail(error);
        }
        for (const SetEntry& set : config.sets) {
            LinkTag tag;
            int32_t n = static_cast<int32_t>(set.values.size());
            if (!polled.link->AddTag("", set.tag, n, tag, error) || !CheckWriteValues(tag, set.values, error)) {
                return c.Fail("link '" + config.name + "': " + error);
            }
            Reading r = WriteTag(c, *polled.link, tag, set.values);
            if (!r.ok) {
                std::string why = r.skipped.empty() ? r.failure.text : "skipped: " + r.skipped;
                return c.Fail("link '" + config.name + "': setting " + set.tag + " failed: " + why,
                              r.failure.kind == "refused" ? kExitBadInput : kExitExchangeFailed);
            }
        }
        for (const TagEntry& entry : config.tags) {
            LinkTag tag;
            if (!polled.link->AddTag(entry.name, entry.tag, ElementsOf(entry.count, format), tag, error) ||
                !FormatSuits(tag, format, error)) {
                return c.Fail("link '" + config.name + "': " + error);
            }
            polled.tags.push_back(tag);
            polled.values.emplace_back();
            polled.last.emplace_back();
        }
        links.push_back(std::move(polled));
    }
    return PollLinks(links, c.options, c.out, c.err);
}

int RunWatch(Context& c, const Args& args)
{
    std::vector<TagEntry> tags;
    std::string error;
    if (!ParseWatchArgs(args, tags, error)) {
        return c.Fail(error);
    }
    Link* link = CommandLineLink(c, error);
    if (link == nullptr) {
        return c.Fail(error);
    }
    return WatchTags(*link, tags, c.options, c.out, c.err);
}

int RunStatus(Context& c, const Args& args)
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
    StatusReport report;
    report.link = link->Config().name;
    for (uint8_t s : stations) {
        report.stations.push_back(ReadStationStatus(*link, s));
    }
    report.countersOk = ReadCounters(*link, report.counters);
    report.linkCountersOk = ReadLinkCounters(*link, report.linkCounters);
    if (const EchoCounts* echo = link->Echo()) {
        report.echo = true;
        report.echoCounts = *echo;
    }
    c.Print(c.options.json ? StatusJson(report) : StatusText(report));
    return report.countersOk ? kExitOk : kExitExchangeFailed;
}

int RunUserCommand(Context& c, const Args& args)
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
    std::vector<uint8_t> answer;
    Diagnosis why;
    bool ok = SendUserCommand(*link, station, data, answer, why);
    c.Print(c.options.json ? UserCommandJson(station, ok, answer, why) : UserCommandText(station, ok, answer, why));
    return ok ? kExitOk : kExitExchangeFailed;
}

struct CommandRow {
    const char* name;
    int (*run)(Context&, const Args&);
};

constexpr CommandRow kCommands[] = {
    {"read", RunRead},   {"write", RunWrite},   {"poll", RunPoll},
    {"watch", RunWatch}, {"status", RunStatus}, {"udc", RunUserCommand},
};

const CommandRow* Find(const std::string& name)
{
    for (const CommandRow& row : kCommands) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

int RunCommand(const Options& options, std::FILE* out, std::FILE* err)
{
    if (options.help || options.version) {
        std::fputs((options.help ? Usage() : VersionText()).c_str(), out);
        return kExitOk;
    }
    if (options.listProtocols) {
        for (const std::string& name : KnownProtocols()) {
            std::fprintf(out, "%s\n", name.c_str());
        }
        return kExitOk;
    }
    std::vector<const CommandRow*> rows;
    for (const Command& command : options.commands) {
        const CommandRow* row = Find(command.name);
        if (row == nullptr) {
            std::fprintf(err, "mbhost: unknown command '%s' (try --help)\n", command.name.c_str());
            return kExitBadInput;
        }
        if (row->run == RunPoll && options.commands.size() > 1) {
            std::fprintf(err, "mbhost: poll runs alone (its links come from the project)\n");
            return kExitBadInput;
        }
        rows.push_back(row);
    }
    std::string error;
    std::string path = options.library.empty() ? DefaultLibraryPath() : options.library;
    auto library = DriverLibrary::Load(path, error);
    if (!library) {
        std::fprintf(err, "mbhost: %s\n", error.c_str());
        return kExitBadInput;
    }
    Trace trace(err);
    Context context{options, out, err, *library, options.trace ? &trace : nullptr, nullptr};
    int worst = kExitOk;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        int code = rows[i]->run(context, options.commands[i].args);
        if (code == kExitBadInput) {
            return code; // the rest would run on a link that is not there
        }
        worst = std::max(worst, code);
    }
    return worst;
}

} // namespace mbhost
