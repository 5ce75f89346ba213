// What a poll run saw, per link and station, told at its end (its cycles
// done, Ctrl-C, or a stop): requests (reads that went to the wire), answered,
// failed by reason, the share of the requests lost, reads the driver skipped
// and reads that failed before the wire (not connected, nothing sent) by
// reason, the frames the port put on the wire, and the minimum, median, 95th
// percentile and maximum response time of the answered ones. It keeps counts
// and a ResponseTimes per station, never the readings: its memory does not
// grow with the length of the run. The text summary, its JSON line and the
// report's table all show Figures(), in the words of the functions below.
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

// What became of one read, as the summary counts it.
enum class ReadOutcome {
    Answered,
    Failed,  // on the wire, without its answer: a request lost
    Skipped, // the driver made no exchange (back-off, station off)
    NotSent  // failed before the wire (not connected, nothing sent)
};

ReadOutcome OutcomeOf(const Reading& r);
// Why a read that was not answered: the failure's kind ("no_answer") or the
// skip's reason ("back-off"); empty for an answered one.
std::string ReasonOf(const Reading& r);
// A reason as the summary's REASONS column names it: "no_answer",
// "skipped: back-off", "not sent: not_connected".
std::string ReasonLabel(ReadOutcome outcome, const std::string& reason);

// One station's row of the summary.
struct StationFigures {
    std::string link;
    uint8_t station = 0;
    uint64_t requests = 0; // answered and failed: the reads that went to the wire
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

    bool HasLoss() const { return requests != 0; }
    double LostPercent() const; // of the requests, unrounded
};

// The figures as the summary's columns show them: "12.5 %", "4.1" (ms, one
// decimal), "-" for none; the reasons as "no_answer 1, skipped: back-off 2".
std::string LostText(const StationFigures& s);
std::string MsText(double ms);
std::string ReasonsText(const StationFigures& s);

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

    WallTime Started() const { return started_; }
    int64_t Cycles() const { return cycles_; }
    // Every station in the order it was first polled.
    const std::vector<StationFigures>& Figures() const { return stations_; }

    std::string Text(WallTime end = Now()) const;
    std::string Json(WallTime end = Now()) const;

private:
    WallTime started_;
    int64_t cycles_ = 0;
    std::vector<StationFigures> stations_; // in the order they were first polled
};

} // namespace mbhost
