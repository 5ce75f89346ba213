#pragma once
// The simulated bus: the stations on it and how a request frame becomes
// what goes back on the wire.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fault.h"
#include "functions.h"
#include "live.h"
#include "station.h"

namespace mbsim {

struct BusCounters {
    uint32_t frames = 0;         // frames with a good CRC
    uint32_t crc_errors = 0;     // frames with a bad CRC, any station
    uint32_t garbage_bytes = 0;  // bytes dropped while finding frames
    uint32_t other_stations = 0; // good frames for a station not on the bus
    uint32_t other_settings = 0; // --strict-line: good frames sent at other line settings
};

// What one request leads to.
struct Outcome {
    uint8_t station = 0;
    uint8_t function = 0;
    std::vector<Answer> send;  // with CRC; in order (a held late answer first)
    std::vector<Stray> strays; // foreign bytes after the request, whatever the answer
    std::string note;          // for the log: faults applied or why nothing is sent
};

class Bus {
public:
    explicit Bus(const Limits& limits = kStrictLimits) : limits_(limits) { }

    // Adds a station (1-255) or returns the one already there.
    Station& Add(uint8_t id);
    Station* Find(uint8_t id);
    const std::map<uint8_t, std::unique_ptr<Station>>& Stations() const { return stations_; }

    // The run's time since start, for faults with a window and stations that
    // are off; the caller's clock, so tests set it as they like.
    void SetElapsed(int64_t elapsed_us) { elapsed_us_ = elapsed_us; }

    // A frame with a good CRC (CRC bytes included).
    Outcome Handle(const std::vector<uint8_t>& frame);
    // A frame whose CRC was wrong: counted, never answered.
    void CountBadCrc(const std::vector<uint8_t>& frame);
    // A frame the master sent at other line settings than the bus's: no
    // station understands it. A station on the bus that is on answers what
    // a UART at the master's settings makes of its answer: bytes that decode
    // as no frame (F8 00 FE 80 ..., as many as the request had).
    Outcome AtOtherSettings(const std::vector<uint8_t>& frame);
    void CountGarbage(size_t bytes) { counters_.garbage_bytes += static_cast<uint32_t>(bytes); }

    // Timed animation and timed ramps and random values: a step for each
    // station and rule whose period is up (none while the station is off);
    // when the next one is due in the run's time, or -1.
    int64_t AnimateDue();

    // A ramp or random rule for a station on the bus; a timed one steps
    // first a period from now.
    void AddLive(LiveRule rule);
    // Ends the rules of a station; how many there were.
    size_t RemoveLive(uint8_t station);
    const std::vector<LiveRule>& Live() const { return live_; }

    void SetLimits(const Limits& limits) { limits_ = limits; }
    const BusCounters& Counters() const { return counters_; }

private:
    Outcome Broadcast(const std::vector<uint8_t>& request);
    // Why the station does not take a request now ("" when it does).
    std::string WhyNotTaken(Station& s, const std::vector<uint8_t>& request);

    Limits limits_;
    int64_t elapsed_us_ = 0;
    std::map<uint8_t, std::unique_ptr<Station>> stations_;
    std::vector<LiveRule> live_;
    BusCounters counters_;
};

} // namespace mbsim
