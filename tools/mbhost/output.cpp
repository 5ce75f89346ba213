/*
 * Builds the text and JSON for reads, writes, poll cycles, status and user commands; the functions
 * return strings and write nothing themselves. The JSON is put together by hand, so names and
 * labels must pass through JsonString, and ReadingFields serves both a single reading and a poll
 * cycle. Tables are padded with Pad to widths that match their header lines.
 */
#include "output.h"

#include "host/trace.h"
#include "value_text.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace mbhost {
namespace {

// {1, 2} gives "[1,2]", and no values give "[]".
std::string JsonArray(const std::vector<uint16_t>& values)
{
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += (i == 0 ? "" : ",") + std::to_string(values[i]);
    }
    return text + "]";
}

std::string JsonBytes(const std::vector<uint8_t>& bytes)
{
    std::vector<uint16_t> wide(bytes.begin(), bytes.end());
    return JsonArray(wide);
}

// The common fields of a tag's reading, without the braces.
std::string ReadingFields(const Reading& r)
{
    std::ostringstream out;
    // int{} makes the stream print the station as a number; a byte type would come out as a
    // character.
    out << "\"link\":" << JsonString(r.link) << ",\"name\":" << JsonString(r.label)
        << ",\"tag\":" << JsonString(r.tag) << ",\"station\":" << int{r.station}
        << ",\"ok\":" << (r.ok ? "true" : "false")
        << ",\"values\":" << (r.ok ? ValuesJson(r.values, r.format) : "null");
    // Lamp and fault are left out, not set to null, when the status was not read.
    if (r.status.ok) {
        out << ",\"lamp\":" << r.status.lamp << ",\"fault\":" << r.status.fault;
    }
    return out.str();
}

std::string CountersJson(bool ok, const std::array<uint16_t, 8>& counters)
{
    // Null tells counters that could not be read from counters that are zero.
    if (!ok) {
        return "null";
    }
    std::string out = "{";
    for (std::size_t i = 0; i < kCounterNames.size(); ++i) {
        out += (i == 0 ? "" : ",") + JsonString(kCounterNames[i]) + ":" +
               std::to_string(counters[i]);
    }
    return out + "}";
}

std::string EchoJson(const EchoCounts& e)
{
    return "{\"frames\":" + std::to_string(e.frames) + ",\"collisions\":" +
           std::to_string(e.collisions) + ",\"missing\":" + std::to_string(e.missing) + "}";
}

std::string EchoText(const EchoCounts& e)
{
    return "EchoFrames " + std::to_string(e.frames) + "  Collisions " +
           std::to_string(e.collisions) + "  EchoMissing " + std::to_string(e.missing);
}

// "?" stands for a status that was not read; any lamp value but 0 counts as lit.
std::string Lamp(const StationStatus& s) { return !s.ok ? "?" : (s.lamp != 0 ? "LIT" : "-"); }
std::string Fault(const StationStatus& s) { return !s.ok ? "?" : std::to_string(s.fault); }

std::string Pad(const std::string& text, std::size_t width)
{
    // Text that fills its column still gets one space, so neighbours never run together: at width
    // 6 "LIT" gains three spaces, while an 8-character text grows to 9 and shifts the rest of its
    // row.
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

} // namespace

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters below; as unsigned values they are copied unchanged.
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string ReadingText(const Reading& r)
{
    // When label and tag are the same, the name shows once: "T1", not "T1 (T1)".
    std::string head = r.label == r.tag ? r.tag : r.label + " (" + r.tag + ")";
    return r.ok ? ValueLines(head, r.values, r.format, r.number) : head + ": read failed\n";
}

std::string ReadingJson(const Reading& r) { return "{" + ReadingFields(r) + "}\n"; }

std::string WriteText(const Reading& r)
{
    // The values are the ones meant for the tag, so they show even when the write failed.
    return r.tag + " <- " + JoinedValues(r.values, r.format) + (r.ok ? ": ok" : ": write failed") +
           "\n";
}

std::string WriteJson(const Reading& r)
{
    std::ostringstream out;
    out << "{\"link\":" << JsonString(r.link) << ",\"tag\":" << JsonString(r.tag)
        << ",\"station\":" << int{r.station} << ",\"ok\":" << (r.ok ? "true" : "false")
        << ",\"values\":" << ValuesJson(r.values, r.format) << "}\n";
    return out.str();
}

std::string PollJson(int cycle, const std::vector<Reading>& readings,
                     const std::vector<LinkCounters>& counters)
{
    std::string out = "{\"cycle\":" + std::to_string(cycle) + ",\"tags\":[";
    for (std::size_t i = 0; i < readings.size(); ++i) {
        out += (i == 0 ? "{" : ",{") + ReadingFields(readings[i]) + "}";
    }
    out += "],\"counters\":{";
    for (std::size_t i = 0; i < counters.size(); ++i) {
        out += (i == 0 ? "" : ",") + JsonString(counters[i].link) + ":" +
               CountersJson(counters[i].ok, counters[i].counters);
    }
    out += "}";
    // The echo entries are collected first, because the "echo" key appears only if some link has
    // echo counts.
    std::string echo;
    for (const LinkCounters& c : counters) {
        if (c.echo) {
            echo += (echo.empty() ? "" : ",") + JsonString(c.link) + ":" + EchoJson(c.echoCounts);
        }
    }
    return out + (echo.empty() ? "" : ",\"echo\":{" + echo + "}") + "}\n";
}

std::string PollTable(int cycle, const std::vector<Reading>& readings,
                      const std::vector<LinkCounters>& counters)
{
    // The starting widths are the lengths of the headings LINK, NAME and TAG, so no column is
    // narrower than its heading.
    std::size_t wLink = 4, wName = 4, wTag = 3;
    for (const Reading& r : readings) {
        wLink = std::max(wLink, r.link.size());
        wName = std::max(wName, r.label.size());
        wTag = std::max(wTag, r.tag.size());
    }
    std::string out = "cycle " + std::to_string(cycle) + "\n";
    out += Pad("LINK", wLink + 2) + Pad("NAME", wName + 2) + Pad("TAG", wTag + 2) +
           "STN  LAMP  FAULT  VALUE\n";
    for (const Reading& r : readings) {
        // Widths 5, 6 and 7 are those of "STN  ", "LAMP  " and "FAULT  " in the header.
        out += Pad(r.link, wLink + 2) + Pad(r.label, wName + 2) + Pad(r.tag, wTag + 2) +
               Pad(std::to_string(r.station), 5) + Pad(Lamp(r.status), 6) +
               Pad(Fault(r.status), 7) + (r.ok ? JoinedValues(r.values, r.format) : "(failed)") + "\n";
    }
    for (const LinkCounters& c : counters) {
        out += Pad(c.link, wLink + 2);
        if (!c.ok) {
            out += "counters: read failed\n";
            continue;
        }
        for (std::size_t i = 0; i < kCounterNames.size(); ++i) {
            out += std::string(i == 0 ? "" : "  ") + kCounterNames[i] + " " +
                   std::to_string(c.counters[i]);
        }
        out += (c.echo ? "  " + EchoText(c.echoCounts) : "") + "\n";
    }
    return out;
}

// Redraws over the previous table: the cursor goes to the top left corner, and the screen is not
// blanked first.
std::string InPlace(const std::string& text)
{
    std::string out = "\x1b[H";
    for (char c : text) {
        // Erasing to the end of the line before each newline removes what a longer earlier line
        // left there; the final sequence erases everything below the text.
        out += c == '\n' ? std::string("\x1b[K\n") : std::string(1, c);
    }
    return out + "\x1b[J";
}

std::string StatusText(const StatusReport& report)
{
    std::string out = "STATION  LAMP  FAULT\n";
    for (const StationStatus& s : report.stations) {
        out += Pad(std::to_string(s.station), 9) + Pad(Lamp(s), 6) + Fault(s) + "\n";
    }
    if (!report.countersOk) {
        out += "counters: read failed\n";
    }
    // The flag is in the loop condition, so unread counters print no misleading zeros.
    for (std::size_t i = 0; report.countersOk && i < kCounterNames.size(); ++i) {
        out += Pad(kCounterNames[i], 14) + std::to_string(report.counters[i]) + "\n";
    }
    if (report.echo) {
        // The port's own counts of the echoes it stripped.
        const EchoCounts& e = report.echoCounts;
        out += Pad("EchoFrames", 14) + std::to_string(e.frames) + "\n" + Pad("Collisions", 14) +
               std::to_string(e.collisions) + "\n" + Pad("EchoMissing", 14) +
               std::to_string(e.missing) + "\n";
    }
    return out;
}

std::string StatusJson(const StatusReport& report)
{
    std::ostringstream out;
    out << "{\"link\":" << JsonString(report.link) << ",\"stations\":[";
    for (std::size_t i = 0; i < report.stations.size(); ++i) {
        const StationStatus& s = report.stations[i];
        out << (i == 0 ? "" : ",") << "{\"station\":" << int{s.station}
            << ",\"ok\":" << (s.ok ? "true" : "false") << ",\"lamp\":" << s.lamp
            << ",\"fault\":" << s.fault << "}";
    }
    out << "],\"counters\":" << CountersJson(report.countersOk, report.counters);
    if (report.echo) {
        out << ",\"echo\":" << EchoJson(report.echoCounts);
    }
    out << "}\n";
    return out.str();
}

std::string UserCommandText(uint8_t station, bool ok, const std::vector<uint8_t>& answer)
{
    std::string head = "udc station " + std::to_string(station);
    if (!ok) {
        return head + ": failed\n";
    }
    // An empty answer is still a success and is shown as "(empty)".
    return head + ": answer " +
           (answer.empty() ? std::string("(empty)")
                           : HexBytes(answer.data(), static_cast<int32_t>(answer.size()))) +
           "\n";
}

std::string UserCommandJson(uint8_t station, bool ok, const std::vector<uint8_t>& answer)
{
    // The answer is [] for a success without bytes and null for a failure.
    return "{\"station\":" + std::to_string(station) + ",\"ok\":" + (ok ? "true" : "false") +
           ",\"answer\":" + (ok ? JsonBytes(answer) : "null") + "}\n";
}

} // namespace mbhost
