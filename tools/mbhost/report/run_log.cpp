/*
 * Appends the readings of a run to a file, as CSV rows or as JSON lines. Open settles the form and
 * gives an empty CSV file its header; Cycle then sends one line per reading through Put and ends
 * with Flush, and Summary adds a JSON line. Put does not look at the result of its write: Flush
 * finds a failure through the stream's error flag and keeps it in failed_.
 */
#include "report/run_log.h"

#include "report/timestamp.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

namespace mbhost {
namespace {

struct ExtensionRow {
    const char* extension;
    bool json;
};

constexpr ExtensionRow kExtensions[] = {{".csv", false}, {".jsonl", true}, {".ndjson", true}, {".json", true}};

bool EndsWith(const std::string& text, const std::string& end)
{
    // The size is compared first, because the unsigned subtraction would wrap for a text shorter
    // than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string Field(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside is doubled: 5" pipe is written as "5"" pipe".
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

constexpr char kNotBcd[] = "(not BCD)";

// The value column: the values as shown, but a string as its characters
// (each byte the character of its number, in UTF-8; CSV's quoting, not C's
// escapes) and a register that holds no BCD as its hex alone, which `note`
// then names for the reason column.
std::string LogValue(const Reading& r, std::string& note)
{
    if (!r.ok) {
        return {};
    }
    std::vector<ShownValue> shown = ShowValues(r.values, r.format.format, r.format.order);
    if (r.format.format == ValueFormat::String && !shown.empty()) {
        return nlohmann::json::parse(shown.front().json).get<std::string>();
    }
    std::string text;
    for (const ShownValue& v : shown) {
        std::string value = v.text;
        std::size_t mark = value.find(kNotBcd);
        if (mark != std::string::npos) {
            // The text 1A2B(not BCD) leaves 1A2B as the value and "1A2B not BCD" as the note; with
            // a second such register the note lists both before the words. The caller must pass an
            // empty note.
            value.resize(mark);
            note += (note.empty() ? "" : ", ") + value;
        }
        text += (text.empty() ? "" : " ") + value;
    }
    if (!note.empty()) {
        note += " not BCD";
    }
    return text;
}

// The columns are in the order in which Cycle joins its fields; change both together.
constexpr char kHeader[] = "time,cycle,link,name,tag,station,value,ok,reason,response_ms\n";

} // namespace

RunLog::~RunLog()
{
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool RunLog::Open(const std::string& path, const std::string& format, std::string& error)
{
    if (format.empty()) {
        bool known = false;
        for (const ExtensionRow& row : kExtensions) {
            if (EndsWith(path, row.extension)) {
                json_ = row.json;
                known = true;
            }
        }
        if (!known) {
            error = "--log '" + path + "': name it .csv or .jsonl, or give --log-format csv or jsonl";
            return false;
        }
    } else {
        // A given format wins over the extension, and a value other than jsonl means CSV.
        json_ = format == "jsonl";
    }
    file_ = std::fopen(path.c_str(), "ab");
    if (file_ == nullptr) {
        error = "cannot open log file '" + path + "': " + std::strerror(errno);
        return false;
    }
    path_ = path;
    // Where a stream opened for appending stands before its first write is up to the platform, so
    // it is moved to the end for ftell to give the file's size. Rows of an earlier run are kept,
    // and the header is not repeated.
    std::fseek(file_, 0, SEEK_END);
    if (!json_ && std::ftell(file_) == 0) {
        Put(kHeader);
        if (std::fflush(file_) != 0 || std::ferror(file_) != 0) {
            error = "cannot write log file '" + path + "': " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

void RunLog::Put(std::string text)
{
    // The first line of this run, if it begins with its type, gets the schema as second member:
    // {"type":"read",... becomes {"type":"read","schema":1,... . Runs appended to one file thus
    // mark their own first line.
    if (json_ && first_ && text.rfind("{\"type\":", 0) == 0) {
        text.insert(text.find(',') + 1, "\"schema\":1,");
    }
    first_ = false;
    std::fputs(text.c_str(), file_);
}

void RunLog::Flush()
{
    bool written = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    if (!written && !failed_) {
        failed_ = true;
        std::fprintf(stderr, "mbhost: cannot write log file '%s': %s\n", path_.c_str(), std::strerror(errno));
    }
}

void RunLog::Cycle(int cycle, const std::vector<Reading>& readings)
{
    if (file_ == nullptr) {
        return;
    }
    for (const Reading& r : readings) {
        if (json_) {
            Put(LogReadingJson(r, cycle));
            continue;
        }
        std::string note;
        std::string value = LogValue(r, note);
        // A cycle of 0 leaves its column empty. The reason column also serves readings that are
        // ok: it then holds the note on registers without BCD.
        Put(IsoTime(r.at) + "," + (cycle > 0 ? std::to_string(cycle) : "") + "," + Field(r.link) + "," +
            Field(r.label) + "," + Field(r.tag) + "," + std::to_string(r.station) + "," + Field(value) + "," +
            (r.ok ? "true" : "false") + "," + Field(r.ok ? note : ReasonText(r)) + "," + ResponseText(r) + "\n");
    }
    Flush();
}

void RunLog::Summary(const RunSummary& summary)
{
    if (file_ != nullptr && json_) {
        Put(summary.Json());
        Flush();
    }
}

} // namespace mbhost
