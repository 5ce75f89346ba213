// mbhost: drives the mbrtu driver library as the HMI runtime does.
#include "cli.h"
#include "commands.h"

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    // A peer that closes its end fails the port's Write instead of ending us.
    std::signal(SIGPIPE, SIG_IGN);
    // Line by line, so that results and the driver's diagnostics on stderr
    // keep their order when both go to one file or pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    mbhost::Options options;
    std::string error;
    if (!mbhost::ParseCommandLine(argc, argv, options, error)) {
        std::fprintf(stderr, "mbhost: %s (try --help)\n", error.c_str());
        return mbhost::kExitBadInput;
    }
    return mbhost::RunCommand(options, stdout, stderr);
}
