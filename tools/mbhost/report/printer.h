// Standard output as the commands write it: whole lines, flushed at once. In
// --json mode every line is one JSON object, and the first of the run also
// carries "schema":1. Bad input and setup failures go to stderr as
// "mbhost: MESSAGE" and, in --json mode, to standard output as an error line.
//
// A line that could not be written (a full disk, a closed descriptor, a
// reader that went away) is remembered: the printer writes nothing more, and
// the run ends with Failed() telling why.
#pragma once

#include <cstdio>
#include <string>

namespace mbhost {

class Printer {
public:
    Printer(std::FILE* out, std::FILE* err, bool json) : out_(out), err_(err), json_(json) { }

    // false when the text could not be written, now or before.
    bool Put(std::string text);
    // The message on stderr (and its JSON error line); returns `exitCode`.
    // Bytes below 0x20 (a NUL of a project file) show as \xHH.
    int Error(const std::string& message, int exitCode);
    // The message on stderr alone, as "mbhost: MESSAGE".
    void Tell(const std::string& message) const;

    bool Json() const { return json_; }
    std::FILE* Out() const { return out_; }
    std::FILE* Err() const { return err_; }
    // An error line went out: a failure told once is not told again.
    bool ErrorTold() const { return errorTold_; }

    // A line could not be written; the system's error number then.
    bool Failed() const { return failedErrno_ != 0; }
    int FailedErrno() const { return failedErrno_; }
    // The failure was a reader that went away (a pipe into head).
    bool ReaderGone() const;

private:
    std::FILE* out_;
    std::FILE* err_;
    bool json_;
    bool first_ = true;
    bool errorTold_ = false;
    int failedErrno_ = 0;
};

// `text` with the bytes below 0x20 and 0x7F as \xHH, for a line of its own.
std::string Printable(const std::string& text);

} // namespace mbhost
