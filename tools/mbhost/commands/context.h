// What one command of a chain works with: its own options, the run's
// printer and log, the driver library, and what the commands share (the
// command-line link). Each command is checked first (its Prepare function,
// which sends nothing) and run later, as a Step.
#pragma once

#include "config/cli.h"
#include "host/link.h"
#include "host/request_limits.h"
#include "host/trace.h"
#include "os/driver_library.h"
#include "report/exit_code.h"
#include "report/output.h"
#include "report/printer.h"
#include "report/run_log.h"
#include "report/run_report.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mbhost {

// What the commands of one chain share.
struct Shared {
    std::unique_ptr<Link> link; // the command-line link
    bool warnedInputWrite = false;
    // "ReadLen" values that earlier commands of the chain write: a later
    // tag's requests are checked against them.
    PendingReadLen readLen;
};

struct Context {
    const Options& options;
    Printer& printer;
    RunLog& log;
    RunReport& report;
    std::string what; // the command as given ("watch 4:0 2"), for the report
    std::FILE* err;
    const DriverLibrary& library;
    Trace* trace;
    Shared& shared;

    int Fail(const std::string& message, int code = kExitBadInput) const { return printer.Error(message, code); }
    void Print(const std::string& text) const { printer.Put(text); }
};

// A command checked and ready to run: nothing of it is sent before every
// command of the chain is checked.
struct Step {
    std::function<int()> run;
    // A poll loop (poll, watch, a repeated read): a reader that went away
    // (a pipe into head) is the way it ends.
    bool loops = false;
};

using Args = std::vector<std::string>;

// A link as the host sets it up: a protocol name the driver knows, and the
// driver's connect lines kept out of the results on standard output.
std::unique_ptr<Link> StartLink(const Context& c, const LinkConfig& config, std::string& error);
// The one link of read, write, status, watch and udc: defaults and the
// options, started by the first command that needs it.
Link* CommandLineLink(Context& c, std::string& error);
// A reading's exit status; a refused tag is bad input, and in --json mode
// its error line follows the result.
int ExitOf(const Context& c, const Reading& r);

// Each command's check; on success `step` runs it.
int PrepareRead(Context& c, const Args& args, Step& step);
int PrepareWrite(Context& c, const Args& args, Step& step);
int PreparePoll(Context& c, const Args& args, Step& step);
int PrepareWatch(Context& c, const Args& args, Step& step);
int PrepareStatus(Context& c, const Args& args, Step& step);
int PrepareUserCommand(Context& c, const Args& args, Step& step);
int PrepareScan(Context& c, const Args& args, Step& step);

// Writes `values` to the tag and tells how it went: a broadcast sent whole
// is done, though no station answers it.
Reading WriteTag(const Context& c, Link& link, const LinkTag& tag, const std::vector<uint16_t>& values,
                 const DisplayFormat& format);
// Bits take 0 or 1: the driver would write any other value as 1 and say ok.
bool CheckWriteValues(const LinkTag& tag, const std::vector<uint16_t>& values, std::string& error);

} // namespace mbhost
