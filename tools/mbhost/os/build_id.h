// Which build a module is, the program or a library loaded into it, so that
// a bench log names the very files that ran.
#pragma once

#include <string>

namespace mbhost {

// The module holding `address`: "build-id 3f2a..." (POSIX: its GNU build ID,
// as `file` and `readelf -n` show it), "linked 2024-05-01 10:38:44 UTC"
// (Windows: the link time in its PE header, as `objdump -p` shows it), or
// empty when the module tells none.
std::string ModuleBuild(const void* address);

} // namespace mbhost
