#include "commands/context.h"

#include "config/protocol.h"

namespace mbhost {
namespace {

// The driver's debugger lines as mbhost shows them: one that names the
// driver's own remedy for an echoing line names mbhost's instead, so that
// the user is told one remedy, the one of the program they run.
struct DebugLineRow {
    const char* driver;
    const char* shown;
};

constexpr DebugLineRow kDebugLines[] = {
    {"The line echoes every request: set \"Echo\" to 1",
     "The line echoes every request: give --echo (a two-wire adapter that hears itself)"},
};

std::string Shown(const std::string& line)
{
    for (const DebugLineRow& row : kDebugLines) {
        if (line == row.driver) {
            return row.shown;
        }
    }
    return line;
}

} // namespace

std::unique_ptr<Link> StartLink(const Context& c, const LinkConfig& config, std::string& error)
{
    LinkConfig named = config;
    if (!CheckProtocol(config.protocol, error)) {
        error = "link '" + config.name + "': " + error;
        return nullptr;
    }
    named.protocol = FullProtocolName(config.protocol);
    if (!CheckLinkSettings(named, error)) {
        return nullptr;
    }
    auto link = std::make_unique<Link>(c.library, named, c.trace);
    Printer* printer = &c.printer;
    std::FILE* err = c.err;
    std::string name = named.name;
    bool quiet = c.options.quiet;
    // The driver's connect lines: JSON events, else on stderr (held back by
    // --quiet), never in the middle of the results.
    link->CaptureDriverOutput([printer, err, name, quiet](const std::string& line) {
        if (printer->Json()) {
            printer->Put(DriverOutputJson(name, line));
        } else if (!quiet) {
            std::fprintf(err, "%s\n", line.c_str());
            std::fflush(err);
        }
    });
    // Its debugger lines ("ReadRegs error"): on stderr; --quiet holds them
    // back, as JSON events with --json.
    link->CaptureDriverDebug([printer, err, quiet, name](const std::string& line) {
        if (!quiet) {
            std::fprintf(err, "%s\n", Shown(line).c_str());
            std::fflush(err);
        } else if (printer->Json()) {
            printer->Put(DriverDebugJson(name, Shown(line)));
        }
    });
    if (!link->Start(error)) {
        return nullptr;
    }
    return link;
}

Link* CommandLineLink(Context& c, std::string& error)
{
    if (!c.shared.link) {
        LinkConfig config;
        ApplyOverrides(config, c.options.link);
        c.shared.link = StartLink(c, config, error);
    }
    return c.shared.link.get();
}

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

} // namespace mbhost
