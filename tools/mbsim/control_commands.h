#pragma once
// The commands mbsim takes while it runs (--control): set values, switch
// faults and stations, start and end live values, show the state. One
// command a line, its words as the options spell them:
//   set 1:hr:0=float:1.5    fault 3:bad-crc@4    off 2    dump
#include <cstdint>
#include <string>

#include "bus.h"

namespace mbsim {

// Runs one command line on the bus, `seed` as --seed. The answer: its lines,
// if any, then "ok", or one line "error: WHY"; each ends in a newline.
std::string RunControl(Bus& bus, const std::string& line, uint32_t seed);

// The values as --dump shows them, then the faults, ramps and random values
// as scenario lines: a scenario file that starts the bus as it stands.
std::string StateText(const Bus& bus);

} // namespace mbsim
