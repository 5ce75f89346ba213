// What scan prints: a line per station that answers, a line per line
// setting, and what was found; in text, or as JSON lines (--json):
//   {"type":"scan","time":...,"serial":DEV,"baud":N,"parity":"E","station":S,"answer":"exception","exception":2}
//   {"type":"summary","time":...,"command":"scan",...}
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mbhost {

// Where a scan runs: a serial device, whose line settings it tries in turn,
// or a TCP peer (a device server, which sets the line itself).
struct ScanTarget {
    std::string device; // the path, or HOST:PORT
    bool tcp = false;
    std::vector<uint8_t> stations;
};

enum class ScanAnswer {
    Data,      // the read succeeded
    Exception, // an exception answer with a good CRC: the station is there
    Undecoded, // bytes came back, but no answer of the station's could be read from them
    None       // nothing came back within the try's time
};

struct ScanFinding {
    std::string time; // ISO 8601, when the answer came
    uint8_t station = 0;
    ScanAnswer answer = ScanAnswer::None;
    uint8_t exception = 0;
    std::string reason; // the exception's name, or why bytes did not decode
    uint8_t late = 0;   // another station whose whole answer came during this try
};

// One line setting and what answered there.
struct ScanSetting {
    uint32_t baud = 9600;
    int32_t dataBits = 8;
    char parity = 'N';
    int32_t stopBits = 1;
    int32_t timeoutMs = 0; // of each try
    std::size_t tried = 0; // stations tried: all of them unless Ctrl-C came first
    std::vector<uint8_t> found;
    std::vector<uint8_t> undecoded;
    std::vector<uint8_t> late;             // stations whose answer came after their try, in a later one
    int64_t ms = 0;                        // how long the setting took
    std::map<uint8_t, uint8_t> exceptions; // of the stations found: the code of an exception answer
};

// "19200 8E1", or the peer for a TCP scan.
std::string SettingName(const ScanTarget& target, const ScanSetting& setting);

std::string ScanHeaderText(const ScanTarget& target, const std::vector<ScanSetting>& settings);
std::string ScanFindingText(const ScanTarget& target, const ScanSetting& setting, const ScanFinding& finding);
std::string ScanFindingJson(const ScanTarget& target, const ScanSetting& setting, const ScanFinding& finding);
// After each setting: how many stations answered there, and hints: bytes
// that do not decode came back, or a station answered after its try.
std::string ScanSettingText(const ScanTarget& target, const ScanSetting& setting);
// Every station found, with the setting where it answered; the settings
// tried, the last one cut short when `interrupted`.
std::string ScanSummaryText(const ScanTarget& target, const std::vector<ScanSetting>& settings);
std::string ScanSummaryJson(const ScanTarget& target, const std::vector<ScanSetting>& settings, const std::string& time,
                            bool interrupted = false);

} // namespace mbhost
