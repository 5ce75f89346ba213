// --report FILE.html: one self-contained page of the run for the customer
// (styles, scripts and the chart library inline; it asks no network for
// anything): the header (when, which builds, the lines, the project), then a
// section per poll loop or scan of the run, written when the run ends, by
// its end or by a stop (Ctrl-C, SIGTERM, SIGHUP). The file is opened before
// anything is sent, so that one that cannot be made stops the run at once; a
// write that fails later is told, and the run fails (Failed()).
#pragma once

#include "report/poll_record.h"
#include "report/scan_record.h"
#include "report/timestamp.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace mbhost {

// What the header tells of the run.
struct RunInfo {
    std::string command;     // the commands as given: "poll examples/typed.toml"
    std::string mbhostBuild; // "mbhost 0.1.0 (build-id ...)"
    std::string driverPath;  // the library loaded
    std::string driverBuild; // "build-id ...", "linked ..."; empty when it tells none
    std::string project;     // the project file polled; empty for none
    WallTime started = Now();
};

// One poll loop or scan of the run, in the order they ran.
struct ReportSection {
    std::unique_ptr<PollRecord> poll;
    std::unique_ptr<ScanRecord> scan;
};

class RunReport {
public:
    RunReport() = default;
    ~RunReport();
    RunReport(const RunReport&) = delete;
    RunReport& operator=(const RunReport&) = delete;

    // Creates the file (emptied); false with a message.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return file_ != nullptr; }
    void SetRun(RunInfo info) { info_ = std::move(info); }

    // Null when no report is asked for: the loops record nothing.
    PollRecord* BeginPoll(std::string what, WallTime started = Now());
    ScanRecord* BeginScan();

    // The page, once, at the end of the run; false (and told once on
    // stderr) when it could not be written whole.
    bool Write(WallTime ended = Now());
    bool Failed() const { return failed_; }

    const RunInfo& Info() const { return info_; }
    const std::vector<ReportSection>& Sections() const { return sections_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    RunInfo info_;
    std::vector<ReportSection> sections_;
    bool failed_ = false;
};

} // namespace mbhost
