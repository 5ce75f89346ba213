#include "commands/poll_loop.h"

#include "commands/tag_reading.h"
#include "os/process.h"
#include "report/exit_code.h"
#include "report/output.h"
#include "report/run_summary.h"
#include "report/timestamp.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>

namespace mbhost {
namespace {

using Json = nlohmann::ordered_json;

// What happened to a link: a line on stderr, and with --json an event object
// of its own on stdout, as the driver's connect lines are.
class Reporter {
public:
    explicit Reporter(Printer& out) : out_(out) { }

    void Event(const Link& link, const std::string& text, Json fields)
    {
        std::fprintf(out_.Err(), "mbhost: link '%s': %s\n", link.Config().name.c_str(), text.c_str());
        if (out_.Json()) {
            Json j;
            j["type"] = "event";
            j["time"] = IsoTime(Now());
            j["link"] = link.Config().name;
            j.update(fields);
            out_.Put(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
        }
    }

private:
    Printer& out_;
};

std::string LostText(const Link& link)
{
    return link.OverTcp() ? "the peer closed the connection or it broke"
                          : "the device is gone (a line error or a hang-up)";
}

// What an attempt to open a link again did, in words.
std::string AttemptText(const Link& link, bool ok, const std::string& why)
{
    const LinkConfig& config = link.Config();
    std::string text;
    if (!link.HostOpened()) {
        text = std::string("closed and opened again: ") + (ok ? "connected" : "not connected");
    } else if (link.OverTcp()) {
        text = "connecting to " + config.tcp + " again: " + (ok ? "connected" : "not connected");
    } else {
        text = "opening " + config.serial + " again: " + (ok ? "opened" : "not opened");
    }
    return why.empty() ? text : text + " (" + why + ")";
}

// Opens the link again when its line broke or is down, on the link's
// back-off. Tags that fail on a line that holds (a dead station behind a
// device server) leave the connection alone.
void Recover(PolledLink& polled, bool anyRead, Reporter& report)
{
    Link& link = *polled.link;
    auto now = ReconnectBackoff::Clock::now();
    if (anyRead && !link.Lost()) {
        polled.backoff.Reset();
        polled.reported = false;
        return;
    }
    if (link.Lost() && !polled.reported) {
        polled.reported = true;
        report.Event(link, LostText(link), Json{{"event", "lost"}, {"reason", LostText(link)}});
    }
    if (!link.Lost() || !polled.backoff.Due(now)) {
        return;
    }
    std::string why;
    bool ok = link.HostOpened() ? link.Reopen(why) : link.Reconnect();
    long long wait = polled.backoff.Attempted(now).count() / 1000;
    std::string text = AttemptText(link, ok, why);
    if (!ok) {
        text += "; next try in " + std::to_string(wait) + " s";
    }
    Json next = ok ? Json(nullptr) : Json(wait);
    report.Event(link, text, Json{{"event", "reconnect"}, {"ok", ok}, {"next_try_s", next}});
    if (ok) {
        polled.reported = false;
    }
}

void KeepOrMarkStale(Reading& r, LastGood& last)
{
    auto now = std::chrono::steady_clock::now();
    if (r.ok) {
        last = LastGood{true, r.values, now};
    } else if (!r.skipped.empty() && last.have) {
        r.stale = true;
        r.staleValues = last.values;
        r.staleMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - last.at).count();
    }
}

void Pause(int32_t ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!StopRequested() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

int PollLinks(std::vector<PolledLink>& links, const Context& c)
{
    const Options& options = c.options;
    Printer& out = c.printer;
    RunLog& log = c.log;
    Reporter report(out);
    // The trace's lines would be drawn over: with --trace the table prints plain.
    bool live = !options.json && !options.trace && IsLiveTerminal(out.Out());
    bool lastFailed = false;
    bool everFailed = false;
    RunSummary summary;
    PollRecord* record = c.report.BeginPoll(c.what, summary.Started());
    for (int cycle = 1; !StopRequested(); ++cycle) {
        std::vector<Reading> readings;
        std::vector<LinkCounters> counters;
        lastFailed = false;
        for (PolledLink& polled : links) {
            bool anyRead = false;
            polled.last.resize(polled.tags.size());
            for (std::size_t i = 0; i < polled.tags.size(); ++i) {
                const DisplayFormat& format = i < polled.formats.size() ? polled.formats[i] : options.display;
                readings.push_back(ReadTag(*polled.link, polled.tags[i], polled.values[i], format));
                Reading& r = readings.back();
                KeepOrMarkStale(r, polled.last[i]);
                summary.Add(r);
                if (record != nullptr) {
                    record->Add(readings.size() - 1, r);
                }
                // A skipped read tried nothing, so it says nothing of the link.
                anyRead = anyRead || r.ok || !r.skipped.empty();
                lastFailed = lastFailed || !r.ok; // failed, or skipped: no value either way
            }
            Recover(polled, anyRead, report);
            LinkCounters c{polled.link->Config().name, false, {}};
            c.ok = ReadCounters(*polled.link, c.counters);
            if (const EchoCounts* echo = polled.link->Echo()) {
                c.echo = true;
                c.echoCounts = *echo;
            }
            counters.push_back(c);
        }
        everFailed = everFailed || lastFailed;
        summary.EndCycle();
        log.Cycle(cycle, readings);
        std::string text;
        if (options.json) {
            text = PollJson(cycle, readings, counters);
        } else {
            std::string table = PollTable(cycle, readings, counters);
            text = live ? (cycle == 1 ? "\x1b[2J" : "") + InPlace(table) : table;
        }
        // Output that cannot be written ends the poll: a reader that went
        // away (a pipe into head) quietly, anything else as a failed run.
        if (!out.Put(text) || log.Failed() || (options.cycles != 0 && cycle >= options.cycles)) {
            break;
        }
        Pause(options.intervalMs);
    }
    for (PolledLink& polled : links) {
        const std::string& name = polled.link->Config().name;
        for (uint8_t station : summary.StationsOf(name)) {
            summary.AddLinkCounts(name, ReadStationStats(*polled.link, station), polled.link->FramesSent(station));
        }
    }
    WallTime ended = Now();
    if (record != nullptr) {
        std::vector<LinkRecord> ends;
        for (PolledLink& polled : links) {
            ends.push_back(RecordOfLink(*polled.link));
        }
        record->End(summary, std::move(ends), ended);
    }
    out.Put(options.json ? summary.Json(ended) : summary.Text(ended));
    log.Summary(summary);
    bool failed = options.failExit == FailExit::Last  ? lastFailed
                  : options.failExit == FailExit::Any ? everFailed
                                                      : false;
    return failed ? kExitExchangeFailed : kExitOk;
}

} // namespace mbhost
