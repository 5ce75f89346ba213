#pragma once
// Which build of mbsim runs: its GNU build ID, as `file` and `readelf -n`
// show it.
#include <string>

namespace mbsim {

// "mbsim 0.1.0 (build-id 3f2a...)", or without the part in brackets when
// the program carries no build ID.
std::string VersionText();

} // namespace mbsim
