// status, udc and scan: what the driver keeps per station, the
// user-defined command, and the bus scan.
#include "commands/context.h"
#include "commands/scan.h"
#include "config/numbers.h"
#include "host/supervision.h"

namespace mbhost {
namespace {

// Each argument from `first` on, parsed by `parse`; `bad` names the first one refused.
template <typename T>
bool ParseEach(const Args& args, std::size_t first, bool (*parse)(const std::string&, T&), std::vector<T>& out,
               std::string& bad)
{
    for (std::size_t i = first; i < args.size(); ++i) {
        T v{};
        if (!parse(args[i], v)) {
            bad = args[i];
            return false;
        }
        out.push_back(v);
    }
    return true;
}

} // namespace

int PrepareStatus(Context& c, const Args& args, Step& step)
{
    std::vector<uint8_t> stations;
    std::string bad;
    if (!ParseEach(args, 0, ParseByte, stations, bad)) {
        return c.Fail("STATION must be 0 to 255, not '" + bad + "'");
    }
    std::string error;
    Link* link = CommandLineLink(c, error);
    if (link == nullptr) {
        return c.Fail(error);
    }
    if (stations.empty()) {
        stations.push_back(static_cast<uint8_t>(link->Config().station));
    }
    step.run = [c, link, stations]() {
        StatusReport report;
        report.link = link->Config().name;
        report.at = Now();
        for (uint8_t s : stations) {
            report.stations.push_back(ReadStationStatus(*link, s));
            report.stationStats.push_back(ReadStationStats(*link, s));
        }
        report.countersOk = ReadCounters(*link, report.counters);
        report.linkCountersOk = ReadLinkCounters(*link, report.linkCounters);
        if (const EchoCounts* echo = link->Echo()) {
            report.echo = true;
            report.echoCounts = *echo;
        }
        c.Print(c.options.json ? StatusJson(report) : StatusText(report));
        return report.countersOk ? kExitOk : kExitExchangeFailed;
    };
    return kExitOk;
}

int PrepareUserCommand(Context& c, const Args& args, Step& step)
{
    uint8_t station = 0;
    if (args.empty() || args.size() > 8 || !ParseByte(args[0], station)) {
        return c.Fail("usage: udc STATION [BYTE...] (up to 7 bytes)");
    }
    if (station == 0) {
        return c.Fail("udc 0: the user-defined command waits for its answer, and station 0 is the broadcast "
                      "address, which no station answers: nothing is sent");
    }
    std::vector<uint8_t> data;
    std::string bad;
    if (!ParseEach(args, 1, ParseByte, data, bad)) {
        return c.Fail("bad byte '" + bad + "' (0 to 255)");
    }
    std::string error;
    Link* link = CommandLineLink(c, error);
    if (link == nullptr) {
        return c.Fail(error);
    }
    step.run = [c, link, station, data]() {
        std::vector<uint8_t> answer;
        Diagnosis why;
        bool ok = SendUserCommand(*link, station, data, answer, why);
        c.Print(c.options.json ? UserCommandJson(station, ok, answer, why) : UserCommandText(station, ok, answer, why));
        return ok ? kExitOk : kExitExchangeFailed;
    };
    return kExitOk;
}

// Its options were checked with the chain's (CheckLists); each setting's
// link is opened as the scan comes to it.
int PrepareScan(Context& c, const Args&, Step& step)
{
    step.run = [c]() { return RunScan(c.options, c.library, c.trace, c.printer, c.report.BeginScan()); };
    return kExitOk;
}

} // namespace mbhost
