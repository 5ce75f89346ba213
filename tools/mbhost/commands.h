// The commands: each sets up its links, does its work and stops them.
#pragma once

#include "config/cli.h"

#include <cstdio>

namespace mbhost {

enum ExitCode {
    kExitOk = 0,
    kExitExchangeFailed = 1,
    kExitBadInput = 2
};

int RunCommand(const Options& options, std::FILE* out, std::FILE* err);

} // namespace mbhost
