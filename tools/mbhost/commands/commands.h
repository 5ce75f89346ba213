// The commands: each sets up its links, does its work and stops them.
#pragma once

#include "config/cli.h"
#include "report/exit_code.h"

#include <cstdio>

namespace mbhost {

int RunCommand(const Options& options, std::FILE* out, std::FILE* err);

} // namespace mbhost
