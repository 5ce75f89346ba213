/*
 * Searches a serial line, or a device server's line, for Modbus stations by reading one holding
 * register from one station after another. CheckScan refuses options that do not fit; RunScan then
 * builds the list of line settings and hands them in turn to Scanner::Run, which opens a link of
 * its own for the setting. Try makes one read and sorts the bytes that came back into data,
 * exception, nothing or undecoded. Findings are printed as they come and gathered in the
 * ScanSetting, from which the summary, the report's record and the exit status are made.
 */
#include "commands/scan.h"

#include "config/scan_options.h"
#include "host/diagnosis.h"
#include "host/link.h"
#include "os/process.h"
#include "report/exit_code.h"
#include "report/scan_output.h"
#include "report/timestamp.h"

#include <algorithm>
#include <chrono>

namespace mbhost {
namespace {

constexpr uint8_t kReadHolding = 0x03;
constexpr uint8_t kFirstStation = 1;
constexpr uint8_t kLastStation = 247; // the highest unicast address Modbus gives a station

// A bar on stderr while a setting is tried, when stderr is a terminal.
class Progress {
public:
    Progress(bool shown, std::FILE* err) : shown_(shown), err_(err) { }

    // Returns to the start of the line and clears it before drawing, so the bar stays on one line.
    // The filled part rounds down: 123 of 247 stations give 123 * 30 / 247 = 14 marks. A total of
    // 0 draws a full bar and avoids dividing by zero.
    void Draw(const std::string& setting, std::size_t done, std::size_t total, std::size_t found)
    {
        if (!shown_) {
            return;
        }
        constexpr std::size_t kWidth = 30;
        std::size_t filled = total == 0 ? kWidth : done * kWidth / total;
        std::string bar(filled, '#');
        bar.resize(kWidth, '.');
        std::fprintf(err_, "\r\033[K%s [%s] %zu/%zu, %zu found", setting.c_str(), bar.c_str(), done, total, found);
        std::fflush(err_);
    }
    // Has to run before other output, which would otherwise land on the bar's line.
    void Clear()
    {
        if (shown_) {
            std::fputs("\r\033[K", err_);
            std::fflush(err_);
        }
    }

private:
    bool shown_;
    std::FILE* err_;
};

// The answers a station gives to a read of one holding register.
struct Shape {
    uint8_t function;
    uint8_t count; // the byte after the function; 0: any (an exception's code)
    // Counts the whole frame with station and CRC: 7 is station, function, byte count, two data
    // bytes and two CRC bytes; 5 is station, function, code and CRC.
    std::size_t length;
};
constexpr Shape kData{kReadHolding, 2, 7};
constexpr Shape kException{kReadHolding | 0x80, 0, 5};

// A whole answer of that shape, good CRC, at rx[i].
bool WholeAt(const std::vector<uint8_t>& rx, std::size_t i, const Shape& shape)
{
    // The length test comes first, as it keeps the later indexes inside `rx`. The station byte at
    // rx[i] is left to the callers.
    if (i + shape.length > rx.size() || rx[i + 1] != shape.function || (shape.count != 0 && rx[i + 2] != shape.count)) {
        return false;
    }
    // The CRC covers everything before its own two bytes and is sent low byte first.
    uint16_t crc = ModbusCrc(&rx[i], shape.length - 2);
    return rx[i + shape.length - 2] == (crc & 0xFF) && rx[i + shape.length - 1] == (crc >> 8);
}

// The code of `station`'s exception answer among the bytes of its try, or 0.
uint8_t ExceptionIn(const std::vector<uint8_t>& rx, uint8_t station)
{
    // Tries every offset, since other bytes may stand before the answer; the CRC keeps a chance
    // match of the station number from counting.
    for (std::size_t i = 0; i < rx.size(); ++i) {
        if (rx[i] == station && WholeAt(rx, i, kException)) {
            return rx[i + 2];
        }
    }
    return 0;
}

// Another station of the list whose whole answer came during this try: it
// was slower than its own. Its number, or 0.
uint8_t LateAnswerIn(const std::vector<uint8_t>& rx, uint8_t tried, const std::vector<uint8_t>& stations)
{
    for (std::size_t i = 0; i < rx.size(); ++i) {
        // binary_search needs `stations` in ascending order. While station 6 is tried, a whole
        // answer that begins with 5 returns 5, provided 5 is in the list.
        if (rx[i] != tried && std::binary_search(stations.begin(), stations.end(), rx[i]) &&
            (WholeAt(rx, i, kData) || WholeAt(rx, i, kException))) {
            return rx[i];
        }
    }
    return 0;
}

// One station, one read: what came back.
ScanFinding Try(Link& link, uint8_t station, const std::vector<uint8_t>& stations, std::string& error)
{
    ScanFinding f;
    f.station = station;
    LinkTag tag;
    // On failure the finding goes back with its default answer; Run tells this case by `error`
    // being set.
    if (!link.AddTag("", std::to_string(station) + "@4:0", 1, tag, error)) {
        return f;
    }
    std::vector<uint16_t> values;
    bool ok = link.Read(tag, values);
    f.time = IsoTime(Now());
    const PortActivity& a = link.Activity();
    // Looked for even when the read succeeds, so a slow station is noted whatever the tried one
    // did.
    f.late = LateAnswerIn(a.answer, station, stations);
    if (ok && !link.LastSkipped()) {
        f.answer = ScanAnswer::Data;
    } else if (a.writes > 0 && !a.answer.empty()) {
        f.exception = ExceptionIn(a.answer, station);
        // The station's own exception wins. If there is none but another station's late answer was
        // found, the bytes are explained and the tried station counts as silent; otherwise they
        // are undecoded.
        f.answer = f.exception != 0 ? ScanAnswer::Exception : f.late != 0 ? ScanAnswer::None : ScanAnswer::Undecoded;
        f.reason = Diagnose(a, link.PortTimeoutMs()).text;
    }
    return f;
}

// Builds every combination, with the baud rate changing slowest: two rates, three parities and one
// stop-bit value give six settings. An empty list stands for the one value in `base`.
std::vector<ScanSetting> Settings(const Options& o, const LinkConfig& base)
{
    std::vector<uint32_t> bauds = o.bauds.empty() ? std::vector<uint32_t>{base.baud} : o.bauds;
    std::vector<char> parities = o.parities.empty() ? std::vector<char>{base.parity} : o.parities;
    std::vector<int32_t> stopBits = o.stopBits.empty() ? std::vector<int32_t>{base.stopBits} : o.stopBits;
    std::vector<ScanSetting> settings;
    for (uint32_t baud : bauds) {
        for (char parity : parities) {
            for (int32_t stop : stopBits) {
                ScanSetting s;
                s.baud = baud;
                s.dataBits = base.dataBits;
                s.parity = parity;
                s.stopBits = stop;
                // A timeout given on the command line holds for all settings; without one it is
                // worked out from the line setting.
                s.timeoutMs = o.link.timeoutMs.value_or(DefaultTryMs(baud, base.dataBits, parity, stop));
                settings.push_back(s);
            }
        }
    }
    return settings;
}

// One setting after another on links of their own; what they print.
struct Scanner {
    const Options& o;
    const DriverLibrary& library;
    Trace* trace;
    const ScanTarget& target;
    Printer& printer;
    ScanRecord* record; // null: no report
    bool bar;           // stderr is a terminal
    std::string header; // printed once the device opened

    void Print(const std::string& text) const { printer.Put(text); }

    // Returns false so that Run can pass it straight on; RunScan turns that into the exit status.
    bool Fail(Progress& progress, const std::string& where, const std::string& error) const
    {
        progress.Clear();
        printer.Error("scan at " + where + ": " + error, kExitBadInput);
        return false;
    }

    // Tries every station at one setting; false when the device could not
    // be opened at it or was lost (told on stderr).
    bool Run(const LinkConfig& base, ScanSetting& setting, bool first) const
    {
        Progress progress(bar, printer.Err());
        LinkConfig config = base;
        config.baud = setting.baud;
        config.parity = setting.parity;
        config.stopBits = setting.stopBits;
        config.timeoutMs = setting.timeoutMs;
        // Local to the call, so it is destroyed before the next setting opens the same device.
        Link link(library, config, trace);
        // The driver's debugger line of each silent station would bury the
        // bar and the findings; --trace shows everything.
        if (trace == nullptr) {
            link.CaptureDriverDebug([](const std::string&) {});
        }
        std::string name = SettingName(target, setting);
        std::string error;
        if (!link.Start(error)) {
            return Fail(progress, name, error);
        }
        // Waits for a successful start, so a device that cannot be opened gives an error and no
        // header.
        if (first && !o.json) {
            Print(header);
        }
        auto started = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < target.stations.size() && !StopRequested() && !printer.Failed(); ++i) {
            progress.Draw(name, i, target.stations.size(), setting.found.size());
            ScanFinding f = Try(link, target.stations[i], target.stations, error);
            // Leaves before the try is counted and before the link is recorded. RunScan then
            // leaves this setting out of `done`, though findings already printed stay printed.
            if (!error.empty() || link.Lost()) {
                return Fail(progress, name, error.empty() ? "the line broke (a hang-up or a line error)" : error);
            }
            // Counts finished tries, so after Ctrl-C it is smaller than the station list.
            ++setting.tried;
            if (f.answer == ScanAnswer::Undecoded) {
                setting.undecoded.push_back(f.station);
            }
            // A slow station can turn up in more than one try; it is listed once.
            if (f.late != 0 && std::find(setting.late.begin(), setting.late.end(), f.late) == setting.late.end()) {
                setting.late.push_back(f.late);
            }
            if (f.answer == ScanAnswer::Exception) {
                setting.exceptions[f.station] = f.exception;
            }
            // An exception also proves that a station is there, so it counts as found.
            if (f.answer == ScanAnswer::Data || f.answer == ScanAnswer::Exception) {
                setting.found.push_back(f.station);
                progress.Clear();
                Print(o.json ? ScanFindingJson(target, setting, f) : ScanFindingText(target, setting, f));
            }
        }
        setting.ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        progress.Clear();
        if (!o.json) {
            Print(ScanSettingText(target, setting));
        }
        if (record != nullptr) {
            record->links.push_back(RecordOfLink(link));
        }
        return true;
    }
};

} // namespace

// Tests run in order and the first that applies gives the message, so one complaint is told at a
// time.
bool CheckScan(const Options& o, const std::vector<std::string>& args, std::string& error)
{
    if (!args.empty()) {
        error =
            "scan takes options only, not '" + args[0] +
            "' (usage: scan --serial DEV [--stations 1-247] [--baud 9600,19200] [--parity N,E,O] [--stop-bits 1,2])";
    } else if (!o.link.serial && !o.link.tcp) {
        error = "scan needs the line: --serial DEV (or --tcp HOST:PORT of a device server)";
    } else if (o.link.station) {
        error = "scan tries the stations of --stations LIST (1-247), not --station";
    } else if (o.link.protocol) {
        error = "scan speaks plain Modbus RTU to every station: leave --protocol out";
    } else if (o.repeat) {
        // Over TCP a list of one value still passes; two or more are refused.
        error = "scan runs once: leave --cycles and --interval out";
    } else if (o.link.tcp && (o.bauds.size() > 1 || o.parities.size() > 1 || o.stopBits.size() > 1)) {
        error = "over --tcp the device server sets the line: scan tries the stations, not lists of --baud, --parity "
                "or --stop-bits";
    } else {
        return true;
    }
    return false;
}

int RunScan(const Options& o, const DriverLibrary& library, Trace* trace, Printer& printer, ScanRecord* record)
{
    WallTime started = Now();
    LinkConfig base;
    ApplyOverrides(base, o.link);
    base.name = "scan";
    base.retries = o.link.retries.value_or(0); // one request a try
    ScanTarget target;
    target.tcp = !base.tcp.empty();
    target.device = target.tcp ? base.tcp : base.serial;
    target.stations = o.stations;
    // No list means 1 to 247, added in ascending order as the search in LateAnswerIn needs.
    if (target.stations.empty()) {
        for (int s = kFirstStation; s <= kLastStation; ++s) {
            target.stations.push_back(static_cast<uint8_t>(s));
        }
    }
    std::vector<ScanSetting> settings = Settings(o, base);
    bool bar = trace == nullptr && IsLiveTerminal(printer.Err());
    Scanner scanner{o, library, trace, target, printer, record, bar, ScanHeaderText(target, settings)};
    // Ctrl-C ends the scan after the try under way, with what it found.
    std::vector<ScanSetting> done;
    bool ok = true;
    for (ScanSetting& setting : settings) {
        if (StopRequested() || printer.Failed()) {
            break;
        }
        // `done` is empty until a setting completes, and a failure ends the loop, so the header is
        // printed at most once.
        ok = scanner.Run(base, setting, done.empty());
        if (!ok) {
            break;
        }
        // Copied after Run has filled it in. A setting cut short by Ctrl-C also returns true and
        // is kept with what it found.
        done.push_back(setting);
    }
    // Filled before the failure return below, so the report keeps the settings that completed
    // earlier.
    if (record != nullptr) {
        record->target = target;
        record->settings = done;
        record->interrupted = StopRequested();
        record->started = started;
        record->ended = Now();
    }
    if (!ok) {
        return kExitBadInput;
    }
    scanner.Print(o.json ? ScanSummaryJson(target, done, IsoTime(Now()), StopRequested())
                         : ScanSummaryText(target, done));
    // One station found at one setting is enough for kExitOk; a scan that finds none ends with
    // kExitExchangeFailed.
    bool found = std::any_of(done.begin(), done.end(), [](const ScanSetting& s) { return !s.found.empty(); });
    return found ? kExitOk : kExitExchangeFailed;
}

} // namespace mbhost
