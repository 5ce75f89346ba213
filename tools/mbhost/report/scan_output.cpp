/*
 * Turns the state of a bus scan into the lines that scan prints, each with its newline, as text or
 * as one-line JSON. The functions keep no state and print nothing themselves: they read the
 * ScanTarget, ScanSetting and ScanFinding they are given and return a string. The target's tcp
 * flag decides the shape throughout: a serial scan names its baud rate, parity and stop bits, a
 * TCP scan only its peer, since the device server sets the line.
 */
#include "report/scan_output.h"

#include "config/scan_options.h"

#include <nlohmann/json.hpp>

namespace mbhost {
namespace {

using Json = nlohmann::ordered_json;

// The ordered JSON type writes keys in the order they were first assigned, so moving an assignment
// in a caller moves the field in the output.
std::string Line(const Json& j)
{
    // An indent of -1 keeps the object on one line, as JSON lines need. Bytes that are not valid
    // UTF-8, possible in a device path, are replaced; the default handler would throw on them.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// "3, 7 and 9".
std::string Listed(const std::vector<uint8_t>& stations)
{
    std::string text;
    for (std::size_t i = 0; i < stations.size(); ++i) {
        // The first item is tested before the last, so a lone station gets no " and " in front.
        text += (i == 0 ? "" : i + 1 == stations.size() ? " and " : ", ") + std::to_string(stations[i]);
    }
    return text;
}

void Where(Json& j, const ScanTarget& target, const ScanSetting& setting)
{
    if (target.tcp) {
        j["tcp"] = target.device;
        return;
    }
    j["serial"] = target.device;
    j["baud"] = setting.baud;
    // A bare char would become a JSON number ('E' as 69), so it is wrapped in a string.
    j["parity"] = std::string(1, setting.parity);
    j["stop_bits"] = setting.stopBits;
}

} // namespace

std::string SettingName(const ScanTarget& target, const ScanSetting& s)
{
    if (target.tcp) {
        return target.device;
    }
    return std::to_string(s.baud) + " " + std::to_string(s.dataBits) + s.parity + std::to_string(s.stopBits);
}

std::string ScanHeaderText(const ScanTarget& target, const std::vector<ScanSetting>& settings)
{
    std::string text = "scan " + target.device + ": stations " + StationListText(target.stations);
    if (target.tcp) {
        return text + " (the device server sets the line)\n";
    }
    for (std::size_t i = 0; i < settings.size(); ++i) {
        text += (i == 0 ? " at " : ", ") + SettingName(target, settings[i]);
    }
    return text + "\n";
}

std::string ScanFindingText(const ScanTarget& target, const ScanSetting& setting, const ScanFinding& f)
{
    std::string text = SettingName(target, setting) + ": station " + std::to_string(f.station) + " answers";
    return (f.answer == ScanAnswer::Exception ? text + " with " + f.reason : text) + "\n";
}

std::string ScanFindingJson(const ScanTarget& target, const ScanSetting& setting, const ScanFinding& f)
{
    Json j;
    j["type"] = "scan";
    j["time"] = f.time;
    Where(j, target, setting);
    j["station"] = f.station;
    j["answer"] = f.answer == ScanAnswer::Exception ? "exception" : "data";
    if (f.answer == ScanAnswer::Exception) {
        j["exception"] = f.exception;
    }
    return Line(j);
}

std::string ScanSettingText(const ScanTarget& target, const ScanSetting& s)
{
    std::string text = SettingName(target, s) + ": ";
    // Fewer stations tried than listed means the setting was cut short: 10 tried of 247 with none
    // found reads "no station answered (of 10 tried before Ctrl-C)".
    std::string of = std::to_string(s.tried) + (s.tried < target.stations.size() ? " tried before Ctrl-C" : "");
    if (s.found.empty()) {
        text += "no station answered (of " + of + ")";
    } else {
        text += std::to_string(s.found.size()) + " of " + of + " stations answered: " + Listed(s.found);
    }
    if (!s.undecoded.empty()) {
        // The hint about other line settings is for serial scans only, as a TCP scan has no
        // setting of its own to change.
        text += "; bytes that do not decode came back to " + Listed(s.undecoded) +
                (target.tcp ? "" : ": there may be stations at another baud rate or parity");
    }
    if (!s.late.empty()) {
        text += std::string("; ") + (s.late.size() > 1 ? "stations " : "station ") + Listed(s.late) +
                " answered after " + (s.late.size() > 1 ? "their tries' " : "its try's ") +
                std::to_string(s.timeoutMs) + " ms: give --timeout more";
    }
    return text + "\n";
}

std::string ScanSummaryText(const ScanTarget& target, const std::vector<ScanSetting>& settings)
{
    std::string text;
    for (const ScanSetting& s : settings) {
        // Settings where nothing answered are left out; a station that answered at two settings is
        // named at both.
        if (!s.found.empty()) {
            text += (text.empty() ? "" : "; ") + Listed(s.found) + " at " + SettingName(target, s);
        }
    }
    return text.empty() ? "found no station\n" : "found " + text + "\n";
}

std::string ScanSummaryJson(const ScanTarget& target, const std::vector<ScanSetting>& settings, const std::string& time,
                            bool interrupted)
{
    Json j;
    j["type"] = "summary";
    j["time"] = time;
    j["command"] = "scan";
    j[target.tcp ? "tcp" : "serial"] = target.device;
    j["stations"] = target.stations.size();
    Json each = Json::array();
    // A flat list beside the per-setting rows: one entry for each station and setting, so a
    // station found at two baud rates appears twice.
    Json found = Json::array();
    for (const ScanSetting& s : settings) {
        Json row;
        if (!target.tcp) {
            row["baud"] = s.baud;
            row["data_bits"] = s.dataBits;
            row["parity"] = std::string(1, s.parity);
            row["stop_bits"] = s.stopBits;
        }
        row["timeout_ms"] = s.timeoutMs;
        row["tried"] = s.tried;
        row["found"] = s.found;
        row["undecoded"] = s.undecoded;
        row["late"] = s.late;
        row["ms"] = s.ms;
        each.push_back(row);
        for (uint8_t station : s.found) {
            Json one;
            one["station"] = station;
            if (!target.tcp) {
                one["baud"] = s.baud;
                one["parity"] = std::string(1, s.parity);
                one["stop_bits"] = s.stopBits;
            }
            found.push_back(one);
        }
    }
    j["settings"] = each;
    j["found"] = found;
    j["interrupted"] = interrupted;
    return Line(j);
}

} // namespace mbhost
