// mbhost: drives the mbrtu driver library as the HMI runtime does.
#include "cli.h"
#include "commands.h"

#include <cstdio>

int main(int argc, char** argv)
{
    mbhost::Options options;
    std::string error;
    if (!mbhost::ParseCommandLine(argc, argv, options, error)) {
        std::fprintf(stderr, "mbhost: %s\n%s", error.c_str(), mbhost::Usage().c_str());
        return mbhost::kExitBadInput;
    }
    return mbhost::RunCommand(options, stdout, stderr);
}
