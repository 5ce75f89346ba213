// What a poll run saw, per link and station, told at its end (its cycles
// done, Ctrl-C, or a stop): requests (reads that went to the wire), answered,
// failed by reason, the share of the requests lost, reads the driver skipped
// and reads that failed before the wire (not connected, nothing sent) by
// reason, the frames the port put on the wire, and the minimum, median and
// maximum response time of the answered ones. It
// keeps counts and a ResponseTimes per station, never the readings: its
// memory does not grow with the length of the run.
#pragma once

#include "host/supervision.h"
#include "report/output.h"
#include "report/response_times.h"
#include "report/timestamp.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mbhost {

class RunSummary {
public:
    explicit RunSummary(WallTime started = Now()) : started_(started) { }

    void Add(const Reading& r);
    void EndCycle() { ++cycles_; }
    // At the end: the stations polled on a link, the frames the port put on
    // the wire for each (resends and settling reads included), and the
    // driver's own counts ("StTx", "StFail", "StLastMs"), which count its
    // tries, sent or not.
    std::vector<uint8_t> StationsOf(const std::string& link) const;
    void AddLinkCounts(const std::string& link, const StationStats& driver, uint32_t framesSent);

    std::string Text(WallTime end = Now()) const;
    std::string Json(WallTime end = Now()) const;

private:
    struct Station {
        std::string link;
        uint8_t station = 0;
        uint64_t answered = 0;
        uint64_t failures = 0;
        uint64_t skips = 0;
        uint64_t unsent = 0;
        std::map<std::string, uint64_t> failed;  // by the failure's kind
        std::map<std::string, uint64_t> skipped; // by why
        std::map<std::string, uint64_t> notSent; // by the failure's kind
        bool counted = false;                    // framesSent is known
        uint32_t framesSent = 0;
        ResponseTimes times; // of the answered reads
        StationStats driver; // ok false: not read
    };

    WallTime started_;
    int64_t cycles_ = 0;
    std::vector<Station> stations_; // in the order they were first polled
};

} // namespace mbhost
