/*
 * Turns readings, counters, status reports and answers to user commands into text and one-line
 * JSON; nothing here writes to a stream or keeps state between calls. JSON lines start in Head,
 * gain their keys in a fixed order and leave through Line. ReadingObject gives the same object to
 * a single read, a log entry and a poll cycle. Tables get their columns from Pad, and a reading in
 * them shows as a value, a skip or a failure with its reason.
 */
#include "report/output.h"

#include "host/trace.h"
#include "report/value_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mbhost {
namespace {

// Keys in the order they are set, so that a line reads the same every time.
using Json = nlohmann::ordered_json;

// One object per line. Text that is not UTF-8 (a label, a byte of the
// driver's) is replaced, never a reason to stop.
std::string Line(const Json& j)
{
    // Indent -1 keeps the object on one line, since a newline inside a string is escaped; the
    // strict default would throw on bytes that are not UTF-8.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string Values(const std::vector<uint16_t>& values, const DisplayFormat& format)
{
    return JoinedValues(values, format);
}

// The values in the display format: numbers, a string as a string, a float
// that is not finite spelled out ("NaN").
Json ValuesArray(const std::vector<uint16_t>& values, const DisplayFormat& format)
{
    Json array = Json::array();
    for (const ShownValue& v : ShowValues(values, format.format, format.order)) {
        // Each value arrives as JSON text and is parsed, so 5 goes in as a number and "NaN" with
        // its quotes as a string; parse throws on text that is not JSON, such as a bare NaN.
        array.push_back(Json::parse(v.json));
    }
    return array;
}

// Hex and binary values are numbers in "values", and as shown in "text".
void AddValues(Json& j, const std::vector<uint16_t>& values, const DisplayFormat& format)
{
    j["values"] = ValuesArray(values, format);
    if (HasTextForm(format.format)) {
        // The entries come in the same order as those of "values", so readers can pair the two by
        // index.
        Json text = Json::array();
        for (const ShownValue& v : ShowValues(values, format.format, format.order)) {
            text.push_back(v.text);
        }
        j["text"] = text;
    }
}

// Every line begins with its type and time.
Json Head(const char* type, WallTime at)
{
    // Callers add their keys after these two, because the ordered object prints keys in the order
    // of insertion.
    Json j;
    j["type"] = type;
    j["time"] = IsoTime(at);
    return j;
}

Json Milliseconds(double ms)
{
    // A negative time means that none was measured. Otherwise one decimal is kept: 12.34 gives
    // 123.4, rounds to 123 and ends as 12.3.
    return ms < 0 ? Json(nullptr) : Json(std::round(ms * 10) / 10);
}

// "(NoAnswer +1, BadAnswer +2)", or empty.
std::string MovedText(const std::vector<CounterStep>& moved)
{
    std::string text;
    for (const CounterStep& m : moved) {
        // The first piece brings its own space, so callers append the result directly whether or
        // not it is empty.
        text += (text.empty() ? " (" : ", ") + std::string(m.name) + " +" + std::to_string(m.by);
    }
    return text.empty() ? text : text + ")";
}

std::string FailureText(const Reading& r)
{
    // The hint goes on an indented second line, and the final newline is left to the caller.
    std::string text = r.failure.text + MovedText(r.moved);
    return r.failure.hint.empty() ? text : text + "\n  hint: " + r.failure.hint;
}

// What a call that did not succeed adds: why it was skipped, or why it failed.
void Outcome(Json& j, const Reading& r)
{
    // A skipped call has no failure to describe, so its reason stands alone and the failure keys
    // are not added.
    if (!r.skipped.empty()) {
        j["skipped"] = r.skipped;
        return;
    }
    if (r.ok || r.failure.kind.empty()) {
        return;
    }
    j["failure"] = r.failure.kind;
    j["reason"] = r.failure.text;
    if (!r.failure.hint.empty()) {
        j["hint"] = r.failure.hint;
    }
    if (!r.moved.empty()) {
        Json moved = Json::object();
        for (const CounterStep& m : r.moved) {
            moved[m.name] = m.by;
        }
        j["counters_moved"] = moved;
    }
}

Json ReadingObject(const Reading& r)
{
    Json j = Head("read", r.at);
    j["link"] = r.link;
    j["name"] = r.label;
    j["tag"] = r.tag;
    j["station"] = r.station;
    j["ok"] = r.ok;
    // Unsigned goes unnamed, so a line without "format" holds unsigned values.
    if (r.format.format != ValueFormat::Unsigned) {
        j["format"] = FormatName(r.format.format);
    }
    if (r.ok) {
        AddValues(j, r.values, r.format);
    } else {
        // The key stays, with null, so that a failed read cannot be taken for an empty one.
        j["values"] = nullptr;
    }
    j["response_ms"] = Milliseconds(r.responseMs);
    Outcome(j, r);
    // Older values go in an object of their own with their age, not in "values", which is for this
    // reading alone.
    if (r.stale) {
        Json stale;
        AddValues(stale, r.staleValues, r.format);
        stale["age_ms"] = r.staleMs;
        j["stale"] = stale;
    }
    if (r.status.ok) {
        j["lamp"] = r.status.lamp;
        j["fault"] = r.status.fault;
    }
    return j;
}

Json CountersObject(bool ok, const std::array<uint16_t, 8>& counters)
{
    if (!ok) {
        return nullptr;
    }
    Json j = Json::object();
    for (std::size_t i = 0; i < kCounterNames.size(); ++i) {
        j[kCounterNames[i]] = counters[i];
    }
    return j;
}

Json EchoObject(const EchoCounts& e)
{
    return Json{{"frames", e.frames}, {"collisions", e.collisions}, {"missing", e.missing}};
}

std::string EchoText(const EchoCounts& e)
{
    return "EchoFrames " + std::to_string(e.frames) + "  Collisions " + std::to_string(e.collisions) +
           "  EchoMissing " + std::to_string(e.missing);
}

std::string Lamp(const StationStatus& s)
{
    return !s.ok ? "?" : (s.lamp != 0 ? "LIT" : "-");
}
std::string Fault(const StationStatus& s)
{
    return !s.ok ? "?" : std::to_string(s.fault);
}

std::string Pad(const std::string& text, std::size_t width)
{
    // Text as wide as its column or wider still gets one space, so it cannot run into the next
    // column.
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// Seconds with one decimal: "1.5 s".
std::string Age(int64_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

std::string TableValue(const Reading& r)
{
    if (r.ok) {
        return ValueText(r);
    }
    if (!r.skipped.empty()) {
        // Stale values are shown only for a skipped tag; a read that was tried and failed shows
        // its reason instead.
        return r.stale ? Values(r.staleValues, r.format) + " (stale " + Age(r.staleMs) + ", skipped: " + r.skipped + ")"
                       : "(skipped: " + r.skipped + ")";
    }
    return "(failed: " + r.failure.text + ")";
}

} // namespace

std::string ValueText(const Reading& r)
{
    return r.ok ? Values(r.values, r.format) : "";
}

std::string ReasonText(const Reading& r)
{
    if (r.ok) {
        return "";
    }
    // The hint is left out here, unlike in FailureText, which keeps the reason free of that extra
    // line.
    return r.skipped.empty() ? r.failure.text : "skipped: " + r.skipped;
}

std::string ResponseText(const Reading& r)
{
    // No time was measured; PollTable puts "-" in place of the empty text.
    if (r.responseMs < 0) {
        return "";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", r.responseMs);
    return text;
}

std::string ReadingText(const Reading& r)
{
    std::string head = r.label == r.tag ? r.tag : r.label + " (" + r.tag + ")";
    // Tested before ok, because a skipped read was not tried and should not be told as failed.
    if (!r.skipped.empty()) {
        return head + " (skipped: " + r.skipped + ")\n";
    }
    return r.ok ? ValueLines(head, r.values, r.format, r.number) : head + ": read failed: " + FailureText(r) + "\n";
}

std::string ReadingJson(const Reading& r)
{
    return Line(ReadingObject(r));
}

// A string's registers as they go on the wire, which its text alone does
// not show (the padding NUL, the last register's low byte).
std::string RegistersText(const Reading& r)
{
    if (r.format.format != ValueFormat::String) {
        return {};
    }
    std::string hex;
    for (uint16_t v : r.values) {
        // " 0x4142" is seven characters and a terminator, just 8 bytes. Registers 0x4142 and
        // 0x4300 give " (2 registers: 0x4142 0x4300)".
        char text[8];
        std::snprintf(text, sizeof text, " 0x%04X", static_cast<unsigned>(v));
        hex += text;
    }
    return " (" + std::to_string(r.values.size()) + (r.values.size() == 1 ? " register:" : " registers:") + hex + ")";
}

std::string WriteText(const Reading& r)
{
    std::string head = r.tag + " <- " + Values(r.values, r.format) + RegistersText(r);
    // Tested before broadcast, so a broadcast that was held back is not reported as sent.
    if (!r.skipped.empty()) {
        return head + " (skipped: " + r.skipped + ", nothing sent)\n";
    }
    if (r.broadcast) {
        return head + ": sent to station 0, the broadcast; no station answers one\n";
    }
    return head + (r.ok ? ": ok" : ": write failed: " + FailureText(r)) + "\n";
}

std::string WriteJson(const Reading& r)
{
    Json j = Head("write", r.at);
    j["link"] = r.link;
    j["tag"] = r.tag;
    j["station"] = r.station;
    j["ok"] = r.ok;
    if (r.format.format != ValueFormat::Unsigned) {
        j["format"] = FormatName(r.format.format);
    }
    // The values are those to be written, so they are here whatever the outcome.
    AddValues(j, r.values, r.format);
    // Every register the write sends, where the values in the format do not
    // show them one by one (a float, a string, a BCD or signed value).
    if (r.format.format != ValueFormat::Unsigned && r.format.format != ValueFormat::Hex) {
        j["registers"] = r.values;
    }
    if (r.broadcast) {
        j["broadcast"] = true;
    }
    Outcome(j, r);
    return Line(j);
}

std::string LogReadingJson(const Reading& r, int cycle)
{
    Json j = ReadingObject(r);
    // A cycle of 0 or less marks a reading outside any cycle, and the key is left out.
    if (cycle > 0) {
        j["cycle"] = cycle;
    }
    return Line(j);
}

std::string PollJson(int cycle, const std::vector<Reading>& readings, const std::vector<LinkCounters>& counters,
                     WallTime at)
{
    // The cycle takes the time of its first reading; the argument serves only when there are no
    // readings.
    Json j = Head("cycle", readings.empty() ? at : readings.front().at);
    j["cycle"] = cycle;
    j["tags"] = Json::array();
    for (const Reading& r : readings) {
        j["tags"].push_back(ReadingObject(r));
    }
    j["counters"] = Json::object();
    for (const LinkCounters& c : counters) {
        // The keys are link names, so they must differ: a second link of the same name would
        // overwrite the first one's counters.
        j["counters"][c.link] = CountersObject(c.ok, c.counters);
    }
    for (const LinkCounters& c : counters) {
        if (c.echo) {
            // The first link with echo counts creates "echo"; without such a link the key is
            // absent.
            j["echo"][c.link] = EchoObject(c.echoCounts);
        }
    }
    return Line(j);
}

std::string PollTable(int cycle, const std::vector<Reading>& readings, const std::vector<LinkCounters>& counters)
{
    std::size_t wLink = 4, wName = 4, wTag = 3;
    for (const Reading& r : readings) {
        wLink = std::max(wLink, r.link.size());
        wName = std::max(wName, r.label.size());
        wTag = std::max(wTag, r.tag.size());
    }
    std::string out = "cycle " + std::to_string(cycle) + "\n";
    // TIME fills 14 columns and MS 8, so ClockText must give 12 characters before its two spaces
    // for the rows to line up.
    out += "TIME          MS      " + Pad("LINK", wLink + 2) + Pad("NAME", wName + 2) + Pad("TAG", wTag + 2) +
           "STN  LAMP  FAULT  VALUE\n";
    for (const Reading& r : readings) {
        std::string ms = ResponseText(r);
        out += ClockText(r.at) + "  " + Pad(ms.empty() ? "-" : ms, 8) + Pad(r.link, wLink + 2) +
               Pad(r.label, wName + 2) + Pad(r.tag, wTag + 2) + Pad(std::to_string(r.station), 5) +
               Pad(Lamp(r.status), 6) + Pad(Fault(r.status), 7) + TableValue(r) + "\n";
    }
    for (const LinkCounters& c : counters) {
        // 22 is 14 for the time and 8 for the milliseconds, which puts the link's name under LINK.
        out += std::string(22, ' ') + Pad(c.link, wLink + 2);
        if (!c.ok) {
            out += "counters: read failed\n";
            continue;
        }
        for (std::size_t i = 0; i < kCounterNames.size(); ++i) {
            out += std::string(i == 0 ? "" : "  ") + kCounterNames[i] + " " + std::to_string(c.counters[i]);
        }
        out += (c.echo ? "  " + EchoText(c.echoCounts) : "") + "\n";
    }
    return out;
}

std::string InPlace(const std::string& text)
{
    std::string out = "\x1b[H";
    for (char c : text) {
        out += c == '\n' ? std::string("\x1b[K\n") : std::string(1, c);
    }
    return out + "\x1b[J";
}

// A station's bit-write method; 3 is the driver's own mark of a fallback.
std::string BitWriteText(uint16_t method)
{
    return std::to_string(method) + (method == BITWR_FELL_BACK ? " (fell back)" : "");
}

// The stations' own counters, a table beside the lamps.
std::string StationStatsText(const std::vector<StationStats>& stats)
{
    if (stats.empty()) {
        return {};
    }
    std::string out = "STATION  StTx   StFail StLastMs BitWr\n";
    for (const StationStats& s : stats) {
        out += Pad(std::to_string(s.station), 9);
        // Widths 7, 7 and 9 match the header's "StTx   ", "StFail " and "StLastMs ".
        out += s.ok ? Pad(std::to_string(s.tx), 7) + Pad(std::to_string(s.fail), 7) + Pad(std::to_string(s.lastMs), 9) +
                          BitWriteText(s.bitWrite) + "\n"
                    : "read failed\n";
    }
    return out;
}

// "StTx" ... "BitWr" of one station, null where they could not be read.
void AddStationStats(Json& j, const StationStats& s)
{
    const char* const names[] = {"StTx", "StFail", "StLastMs", "BitWr"};
    const uint16_t values[] = {s.tx, s.fail, s.lastMs, s.bitWrite};
    // The 4 is the length of both arrays, so all three must change together.
    for (std::size_t i = 0; i < 4; ++i) {
        j[names[i]] = s.ok ? Json(values[i]) : Json(nullptr);
    }
}

std::string StatusText(const StatusReport& report)
{
    std::string out = "STATION  LAMP  FAULT\n";
    for (const StationStatus& s : report.stations) {
        out += Pad(std::to_string(s.station), 9) + Pad(Lamp(s), 6) + Fault(s) + "\n";
    }
    out += StationStatsText(report.stationStats);
    if (!report.countersOk) {
        out += "counters: read failed\n";
    }
    for (std::size_t i = 0; report.countersOk && i < kCounterNames.size(); ++i) {
        out += Pad(kCounterNames[i], 14) + std::to_string(report.counters[i]) + "\n";
    }
    // Unread link counters are left out silently, while unread counters above get a line of their
    // own.
    for (std::size_t i = 0; report.linkCountersOk && i < kLinkCounterNames.size(); ++i) {
        out += Pad(kLinkCounterNames[i], 14) + std::to_string(report.linkCounters[i]) + "\n";
    }
    if (report.echo) {
        // The port's own counts of the echoes it stripped.
        const EchoCounts& e = report.echoCounts;
        out += Pad("EchoFrames", 14) + std::to_string(e.frames) + "\n" + Pad("Collisions", 14) +
               std::to_string(e.collisions) + "\n" + Pad("EchoMissing", 14) + std::to_string(e.missing) + "\n";
    }
    return out;
}

std::string StatusJson(const StatusReport& report)
{
    Json j = Head("status", report.at);
    j["link"] = report.link;
    j["stations"] = Json::array();
    for (std::size_t i = 0; i < report.stations.size(); ++i) {
        const StationStatus& s = report.stations[i];
        Json station{{"station", s.station}, {"ok", s.ok}, {"lamp", s.lamp}, {"fault", s.fault}};
        // Statistics are matched by position, not by station number, so both lists must be in the
        // same order; stations beyond the end of stationStats simply lack these keys.
        if (i < report.stationStats.size()) {
            AddStationStats(station, report.stationStats[i]);
        }
        j["stations"].push_back(station);
    }
    // Unread counters give null here, but unread link counters leave their key out, so readers
    // must expect both forms.
    j["counters"] = CountersObject(report.countersOk, report.counters);
    if (report.linkCountersOk) {
        j["link_counters"] = Json::object();
        for (std::size_t i = 0; i < kLinkCounterNames.size(); ++i) {
            j["link_counters"][kLinkCounterNames[i]] = report.linkCounters[i];
        }
    }
    if (report.echo) {
        j["echo"] = EchoObject(report.echoCounts);
    }
    return Line(j);
}

std::string UserCommandText(uint8_t station, bool ok, const std::vector<uint8_t>& answer, const Diagnosis& why)
{
    std::string head = "udc station " + std::to_string(station);
    if (!ok) {
        return head + ": failed" + (why.text.empty() ? "" : ": " + why.text) + "\n";
    }
    return head + ": answer " +
           (answer.empty() ? std::string("(empty)") : HexBytes(answer.data(), static_cast<int32_t>(answer.size()))) +
           "\n";
}

std::string UserCommandJson(uint8_t station, bool ok, const std::vector<uint8_t>& answer, const Diagnosis& why,
                            WallTime at)
{
    Json j = Head("udc", at);
    j["station"] = station;
    j["ok"] = ok;
    // The bytes become an array of numbers, [] for an empty answer; null is kept for failure.
    j["answer"] = ok ? Json(answer) : Json(nullptr);
    if (!ok && !why.kind.empty()) {
        j["failure"] = why.kind;
        j["reason"] = why.text;
    }
    return Line(j);
}

std::string DriverOutputJson(const std::string& link, const std::string& line, WallTime at)
{
    Json j = Head("event", at);
    j["link"] = link;
    j["event"] = "driver output";
    j["text"] = line;
    return Line(j);
}

// Differs from DriverOutputJson only in its "event" text, by which readers tell the two apart.
std::string DriverDebugJson(const std::string& link, const std::string& line, WallTime at)
{
    Json j = Head("event", at);
    j["link"] = link;
    j["event"] = "driver debug";
    j["text"] = line;
    return Line(j);
}

std::string ErrorJson(const std::string& message, int exitCode, WallTime at)
{
    Json j = Head("error", at);
    j["message"] = message;
    // The exit status goes into the line so that a reader of the JSON alone can learn it.
    j["exit"] = exitCode;
    return Line(j);
}

} // namespace mbhost
