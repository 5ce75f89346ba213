// What mbhost prints: plain lines for people, one JSON object per line for
// scripts (--json), and the live poll table for a terminal.
#pragma once

#include "config/format.h"
#include "host/diagnosis.h"
#include "host/supervision.h"
#include "report/timestamp.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mbhost {

struct Reading {
    std::string link;
    std::string label;
    std::string tag;
    uint8_t station = 0;
    bool ok = false;
    std::vector<uint16_t> values;
    StationStatus status;
    DisplayFormat format;
    uint32_t number = 0;            // the tag's first register or bit number, as written
    std::string skipped;            // why the driver made no exchange ("back-off"), or empty
    bool broadcast = false;         // a write sent whole to station 0, which no station answers
    Diagnosis failure;              // why a failed call failed
    std::vector<CounterStep> moved; // the fault counters it moved
    // poll: the last good values, shown marked stale while the reads are skipped
    bool stale = false;
    std::vector<uint16_t> staleValues;
    int64_t staleMs = 0;
    WallTime at{};          // when the call began
    double responseMs = -1; // how long the call took; below 0: no exchange (skipped)
};

struct LinkCounters {
    std::string link;
    bool ok = false;
    std::array<uint16_t, 8> counters{};
    bool linkCountersOk = false;
    std::array<uint16_t, kLinkCounterNames.size()> linkCounters{};
    bool echo = false; // the port strips and checks the echo of its requests
    EchoCounts echoCounts{};
};

struct StatusReport {
    std::string link;
    std::vector<StationStatus> stations;
    // Each station's own counters, in the order of `stations`; none: not read.
    std::vector<StationStats> stationStats;
    bool countersOk = false;
    std::array<uint16_t, 8> counters{};
    bool linkCountersOk = false;
    std::array<uint16_t, kLinkCounterNames.size()> linkCounters{};
    bool echo = false;
    EchoCounts echoCounts{};
    WallTime at = Now();
};

// Every JSON line has "type" (read, write, cycle, status, udc, event,
// summary, error, scan) and "time"; tools/mbhost/json-schema.json is the
// schema of each.

// A line of text the driver printed on standard output, as a JSON event of `link`.
std::string DriverOutputJson(const std::string& link, const std::string& line, WallTime at = Now());
// One of the driver's debugger lines ("ReadRegs error"), as a JSON event of `link`.
std::string DriverDebugJson(const std::string& link, const std::string& line, WallTime at = Now());
// Bad input or a setup failure: what the message on stderr says, and the exit status.
std::string ErrorJson(const std::string& message, int exitCode, WallTime at = Now());
// A poll's reading as a line of a JSON log: the read object and its cycle.
std::string LogReadingJson(const Reading& r, int cycle);

std::string ReadingText(const Reading& r);
std::string ReadingJson(const Reading& r);
std::string WriteText(const Reading& r);
std::string WriteJson(const Reading& r);
std::string PollJson(int cycle, const std::vector<Reading>& readings, const std::vector<LinkCounters>& counters,
                     WallTime at = Now());
// The table redrawn in place on a terminal, with each link's counters.
std::string PollTable(int cycle, const std::vector<Reading>& readings, const std::vector<LinkCounters>& counters);
// Redraws `text` over the previous one on a terminal: home, each line
// cleared to its end, the rest of the screen cleared.
std::string InPlace(const std::string& text);
std::string StatusText(const StatusReport& report);
std::string StatusJson(const StatusReport& report);
std::string UserCommandText(uint8_t station, bool ok, const std::vector<uint8_t>& answer, const Diagnosis& why = {});
std::string UserCommandJson(uint8_t station, bool ok, const std::vector<uint8_t>& answer, const Diagnosis& why = {},
                            WallTime at = Now());
// A reading's value for a table or a log: the values read, or empty.
std::string ValueText(const Reading& r);
// Why a reading has no value ("no answer within 300 ms", "skipped: back-off"), or empty.
std::string ReasonText(const Reading& r);
// The call's time in ms with one decimal, or empty for a skipped one.
std::string ResponseText(const Reading& r);

} // namespace mbhost
