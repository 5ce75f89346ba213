// --log FILE: every reading of a run as a row, appended and flushed once per
// cycle, for runs of days. CSV (time, cycle, link, name, tag, station, value,
// ok, reason, response_ms; a header when the file is new) or JSON lines (the
// read objects of --json with their cycle, then the summary), chosen by the
// file's extension (.csv; .jsonl, .ndjson, .json) or --log-format. A reading
// without a value (failed, or skipped by the driver) has an empty value and
// says why: a stale value is never logged. A file that cannot be written
// is told once and ends the run (Failed()).
#pragma once

#include "report/output.h"
#include "report/run_summary.h"

#include <cstdio>
#include <string>
#include <vector>

namespace mbhost {

class RunLog {
public:
    RunLog() = default;
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // `format` is "csv", "jsonl" or empty (by the extension). false with a message.
    bool Open(const std::string& path, const std::string& format, std::string& error);
    bool IsOpen() const { return file_ != nullptr; }
    // A write to the file failed (told once on stderr): the run's record is lost.
    bool Failed() const { return failed_; }

    // The readings of one cycle (0: a read outside a poll), then a flush.
    void Cycle(int cycle, const std::vector<Reading>& readings);
    // JSON lines: the run's summary as the last line; CSV: nothing.
    void Summary(const RunSummary& summary);

private:
    void Put(std::string text);
    void Flush();

    std::FILE* file_ = nullptr;
    std::string path_;
    bool json_ = false;
    bool first_ = true;
    bool failed_ = false; // a write failed: said once
};

} // namespace mbhost
