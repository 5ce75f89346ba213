#include "commands/commands.h"

#include "commands/context.h"
#include "commands/scan.h"
#include "config/project.h"
#include "config/protocol.h"
#include "os/build_id.h"
#include "os/process.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mbhost {
namespace {

struct CommandRow {
    const char* name;
    int (*prepare)(Context&, const Args&, Step&);
};

constexpr CommandRow kCommands[] = {
    {"read", PrepareRead},     {"write", PrepareWrite},     {"poll", PreparePoll}, {"watch", PrepareWatch},
    {"status", PrepareStatus}, {"udc", PrepareUserCommand}, {"scan", PrepareScan},
};

// A --baud, --parity or --stop-bits list, and --stations, belong to scan alone.
bool CheckLists(const Command& command, const CommandRow& row, std::string& error)
{
    const Options& o = command.options;
    if (row.prepare == PrepareScan) {
        return CheckScan(o, command.args, error);
    }
    if (o.bauds.size() > 1 || o.parities.size() > 1 || o.stopBits.size() > 1 || !o.stations.empty()) {
        std::string what = !o.stations.empty()                           ? "--stations"
                           : o.bauds.size() > 1 || o.parities.size() > 1 ? "a list of --baud or --parity values"
                                                                         : "a list of --stop-bits values";
        error = what + " is for scan; " + row.name + " takes one line setting";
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

// Every name the driver knows, and beside it the short name mbhost takes for it.
void PrintProtocols(std::FILE* out)
{
    std::size_t width = 0;
    for (const std::string& name : KnownProtocols()) {
        width = std::max(width, name.size());
    }
    for (const std::string& name : KnownProtocols()) {
        std::fprintf(out, "%-*s  %s\n", static_cast<int>(width), name.c_str(), ShortProtocolName(name).c_str());
    }
}

// What was printed on standard output arrived; exit 3 with a message when
// not (errno, cleared before the printing, names the failure), 141 without
// one for a reader that went away (`--help | head`), as a shell knows it.
int Written(std::FILE* out, std::FILE* err, int code)
{
    if (std::fflush(out) == 0 && std::ferror(out) == 0) {
        return code;
    }
    if (errno == EPIPE) {
        return kExitReaderGone;
    }
    std::fprintf(err, "mbhost: cannot write to standard output: %s\n", std::strerror(errno != 0 ? errno : EIO));
    return kExitOutputFailed;
}

// "watch 4:0 2", as the command was given.
std::string CommandText(const Command& command)
{
    std::string text = command.name;
    for (const std::string& arg : command.args) {
        text += " " + arg;
    }
    return text;
}

// A report records the poll loops and scans of a run.
bool Records(const Command& command)
{
    return command.name == "poll" || command.name == "watch" || command.name == "scan" ||
           (command.name == "read" && command.options.repeat);
}

// The --report file is checked before anything is sent: a run it would
// record, and a file that is not the project's or the log's (it is emptied).
bool CheckReport(const Options& options, std::string& error)
{
    if (options.reportFile.empty()) {
        return true;
    }
    if (std::none_of(options.commands.begin(), options.commands.end(), Records)) {
        error = "--report '" + options.reportFile +
                "' records poll, watch, a repeated read (--cycles, --interval) or scan: this run has none";
        return false;
    }
    for (const Command& command : options.commands) {
        if (command.name == "poll" && command.args.size() == 1 && SameFile(options.reportFile, command.args[0])) {
            error = "--report '" + options.reportFile + "' names the project file '" + command.args[0] +
                    "': the report would overwrite it; give the report a file of its own";
            return false;
        }
    }
    if (!options.logFile.empty() && SameFile(options.reportFile, options.logFile)) {
        error = "--report '" + options.reportFile + "' names the --log file: give each a file of its own";
        return false;
    }
    return true;
}

// What the report's header says of the run.
RunInfo ReportInfo(const Options& options, const DriverLibrary& library)
{
    RunInfo info;
    for (const Command& command : options.commands) {
        info.command += (info.command.empty() ? "" : " + ") + CommandText(command);
        if (command.name == "poll" && command.args.size() == 1) {
            info.project = command.args[0];
        }
    }
    std::string build = ModuleBuild(reinterpret_cast<const void*>(&PrintVersion));
    info.mbhostBuild = VersionText() + (build.empty() ? "" : " (" + build + ")");
    info.driverPath = library.Path();
    info.driverBuild = library.Build();
    return info;
}

// ": 28 of 30 commands did not run", or empty.
std::string NotRun(std::size_t left, std::size_t total)
{
    if (left == 0) {
        return {};
    }
    return ": " + std::to_string(left) + " of " + std::to_string(total) + (total == 1 ? " command" : " commands") +
           " did not run";
}

// How a chain ends once its steps ran or were stopped: a stop that left
// commands unrun, and results that could not be written, say so and fail
// the run, whatever the commands that ran gave.
int Ending(Printer& printer, const RunLog& log, const RunReport& report, std::size_t done, std::size_t total,
           bool lastLoops, int worst)
{
    std::size_t left = total - done;
    std::string notRun = NotRun(left, total);
    // A poll loop ends when its reader goes away: its normal end.
    bool readerEnded = printer.ReaderGone() && lastLoops && left == 0;
    if (printer.Failed() && !readerEnded) {
        if (printer.ReaderGone()) {
            printer.Tell("the reader of standard output went away" + notRun);
            return kExitReaderGone;
        }
        printer.Tell("cannot write to standard output: " + std::string(std::strerror(printer.FailedErrno())) + notRun);
        return kExitOutputFailed;
    }
    if (log.Failed()) {
        printer.Tell("the log could not be written" + notRun);
        return kExitOutputFailed;
    }
    if (report.Failed()) {
        printer.Tell("the report could not be written" + notRun);
        return kExitOutputFailed;
    }
    if (left > 0 && StopSignal() != 0) {
        // A JSON reader is told too: its error line carries the exit status.
        return printer.Error(StopSignalName(StopSignal()) + notRun, kExitSignalBase + StopSignal());
    }
    return worst;
}

} // namespace

int RunCommand(const Options& options, std::FILE* out, std::FILE* err)
{
    errno = 0;
    if (options.help) {
        std::fputs(Usage().c_str(), out);
        return Written(out, err, kExitOk);
    }
    if (options.version) {
        return Written(out, err, PrintVersion(options, out, err));
    }
    if (options.listProtocols) {
        PrintProtocols(out);
        return Written(out, err, kExitOk);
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
        // Appended to, a project file would be one no more.
        if (row->prepare == PreparePoll && command.args.size() == 1 && !options.logFile.empty() &&
            SameFile(options.logFile, command.args[0])) {
            return printer.Error("--log '" + options.logFile + "' names the project file '" + command.args[0] +
                                     "': the log would be appended to it; give the log a file of its own",
                                 kExitBadInput);
        }
        rows.push_back(row);
    }
    std::string error;
    if (!CheckReport(options, error)) {
        return printer.Error(error, kExitBadInput);
    }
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
    RunReport report;
    std::vector<Step> steps(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Command& command = options.commands[i];
        Context context{command.options,
                        printer,
                        log,
                        report,
                        CommandText(command),
                        err,
                        *library,
                        command.options.trace ? &trace : nullptr,
                        shared};
        int code = rows[i]->prepare(context, command.args, steps[i]);
        if (code != kExitOk) {
            return code; // nothing was sent
        }
    }
    // After the project files were read: the report's file is emptied now.
    if (!options.reportFile.empty() && !report.Open(options.reportFile, error)) {
        return printer.Error(error, kExitBadInput);
    }
    report.SetRun(ReportInfo(options, *library));
    int worst = kExitOk;
    std::size_t done = 0;
    for (; done < steps.size(); ++done) {
        // A stop, or results that cannot be written: the rest is not run.
        if (StopRequested() || printer.Failed() || log.Failed()) {
            break;
        }
        int code = steps[done].run();
        if (code == kExitBadInput) {
            report.Write();
            return code; // the rest would run on a link that is not there
        }
        worst = std::max(worst, code);
    }
    // At the run's end, and after a stop (Ctrl-C, SIGTERM, SIGHUP) alike.
    report.Write();
    bool lastLoops = done > 0 && steps[done - 1].loops;
    return Ending(printer, log, report, done, steps.size(), lastLoops, worst);
}

} // namespace mbhost
