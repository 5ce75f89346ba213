#pragma once
// The stations' values as scenario lines: what a run leaves behind, readable
// by a user and by --scenario.
#include <string>

#include "bus.h"

namespace mbsim {

// A "station" line for the whole bus, then one "set" line per run of up to
// 16 addresses whose value is nonzero or was given with --set, by station
// and area (coil, di, ir, hr).
std::string DumpText(const Bus& bus);

} // namespace mbsim
