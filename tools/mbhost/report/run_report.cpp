/*
 * Holds the report's file and its sections from the start of the run to its end. Open comes first,
 * as BeginPoll and BeginScan return null without a file; the loops fill the records they get, and
 * Write renders and closes.
 */
#include "report/run_report.h"

#include "report/report_page.h"

#include <cerrno>
#include <cstring>

namespace mbhost {

RunReport::~RunReport()
{
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool RunReport::Open(const std::string& path, std::string& error)
{
    // Binary: the same bytes on Windows as on Linux.
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        error = "cannot open report file '" + path + "': " + std::strerror(errno);
        return false;
    }
    path_ = path;
    return true;
}

PollRecord* RunReport::BeginPoll(std::string what, WallTime started)
{
    if (file_ == nullptr) {
        return nullptr;
    }
    sections_.emplace_back();
    sections_.back().poll = std::make_unique<PollRecord>(std::move(what), started);
    // The record is on the heap, so this pointer stays valid when later sections make the vector
    // grow.
    return sections_.back().poll.get();
}

ScanRecord* RunReport::BeginScan()
{
    if (file_ == nullptr) {
        return nullptr;
    }
    sections_.emplace_back();
    sections_.back().scan = std::make_unique<ScanRecord>();
    return sections_.back().scan.get();
}

bool RunReport::Write(WallTime ended)
{
    if (file_ == nullptr) {
        return true;
    }
    std::string page = ReportPage(*this, ended);
    // Cleared so that an old error is not reported; a failure that sets none is told as EIO.
    errno = 0;
    bool written = std::fwrite(page.data(), 1, page.size(), file_) == page.size();
    written = std::fflush(file_) == 0 && written && std::ferror(file_) == 0;
    // Read before fclose, which may change errno.
    int why = errno != 0 ? errno : EIO;
    written = std::fclose(file_) == 0 && written;
    // A second Write then does nothing, and the destructor does not close the file again.
    file_ = nullptr;
    if (!written) {
        failed_ = true;
        std::fprintf(stderr, "mbhost: cannot write report file '%s': %s\n", path_.c_str(), std::strerror(why));
    }
    return written;
}

} // namespace mbhost
