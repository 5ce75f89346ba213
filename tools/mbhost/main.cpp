// mbhost: drives the mbrtu driver library as the HMI runtime does.
#include "commands.h"
#include "config/cli.h"
#include "os/process.h"

#include <cstdio>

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
    mbhost::Options options;
    if (!mbhost::ParseCommandLine(argc, argv, options, error)) {
        std::fprintf(stderr, "mbhost: %s (try --help)\n", error.c_str());
        return mbhost::kExitBadInput;
    }
    return mbhost::RunCommand(options, stdout, stderr);
}
