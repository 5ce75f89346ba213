// Standard output as the commands write it: whole lines, flushed at once. In
// --json mode every line is one JSON object, and the first of the run also
// carries "schema":1. Bad input and setup failures go to stderr as
// "mbhost: MESSAGE" and, in --json mode, to standard output as an error line.
#pragma once

#include <cstdio>
#include <string>

namespace mbhost {

class Printer {
public:
    Printer(std::FILE* out, std::FILE* err, bool json) : out_(out), err_(err), json_(json) { }

    void Put(std::string text);
    // The message on stderr (and its JSON error line); returns `exitCode`.
    int Error(const std::string& message, int exitCode);

    bool Json() const { return json_; }
    std::FILE* Out() const { return out_; }
    std::FILE* Err() const { return err_; }
    // An error line went out: a failure told once is not told again.
    bool ErrorTold() const { return errorTold_; }

private:
    std::FILE* out_;
    std::FILE* err_;
    bool json_;
    bool first_ = true;
    bool errorTold_ = false;
};

} // namespace mbhost
