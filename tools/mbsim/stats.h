#pragma once
// The counters of --stats: per station, then the bus's.
#include <string>

#include "bus.h"

namespace mbsim {

std::string StatsText(const Bus& bus);

} // namespace mbsim
