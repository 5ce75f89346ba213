#pragma once
// Values that change by themselves: a ramp adds its step to every value of a
// range, a random rule gives each a new value drawn from its seed. Each rule
// steps at its own rate: on every request to its station, or every period of
// the run's time (1 s unless given).
#include <cstdint>
#include <random>
#include <string>

#include "station.h"

namespace mbsim {

struct LiveRule {
    enum class Kind {
        Ramp,
        Random
    };
    Kind kind = Kind::Ramp;
    uint8_t station = 0;
    Area area = Area::Holding;
    uint32_t first = 0, last = 0;
    int32_t step = 1;           // a ramp's step, wrapping at 16 bits (bits: modulo 2)
    std::mt19937 draws;         // a random rule's values, from its seed
    bool per_request = false;   // a step before each request to the station
    int64_t every_us = 1000000; // otherwise a step every period
    int64_t next_us = 0;        // the next timed step, in the run's time
    std::string text;           // as given, for the dump: "1:hr:10-19:5@100ms"

    // One step on the station's values.
    void Step(Station& station);
};

// "AREA:A-B[:N][@RATE]" for station `station`: N is a ramp's step (-32768 to
// 32767, 1) or a random rule's seed (`seed` when left out); RATE is `poll`
// or a time with ms or s (1s). Throws ConfigError.
LiveRule ParseLiveRule(LiveRule::Kind kind, uint8_t station, const std::string& body, uint32_t seed);

} // namespace mbsim
