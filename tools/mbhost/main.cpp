// mbhost: drives the mbrtu driver library as the HMI runtime does.
#include "commands/commands.h"
#include "config/cli.h"
#include "os/process.h"
#include "report/printer.h"

#include <cstdio>
#include <string>

namespace {

// Whether the words ask for JSON, for a command line that did not parse.
bool AsksForJson(int argc, char** argv)
{
    for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) {
        if (std::string(argv[i]) == "--json") {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Line by line, so that results and the driver's diagnostics on stderr
    // keep their order when both go to one file or pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    std::string error;
    if (!mbhost::StartProcess(error)) {
        std::fprintf(stderr, "mbhost: %s\n", error.c_str());
        return mbhost::kExitBadInput;
    }
    // Whatever mbhost did, nobody would learn of it: nothing is sent.
    if (mbhost::StandardOutputClosed()) {
        std::fprintf(stderr, "mbhost: standard output is closed: the results would be lost (nothing was sent)\n");
        return mbhost::kExitOutputFailed;
    }
    mbhost::Options options;
    if (!mbhost::ParseCommandLine(argc, argv, options, error)) {
        mbhost::Printer printer(stdout, stderr, AsksForJson(argc, argv));
        return printer.Error(error + " (try --help)", mbhost::kExitBadInput);
    }
    return mbhost::RunCommand(options, stdout, stderr);
}
