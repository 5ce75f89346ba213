/*
 * Reads the tags of all links cycle after cycle and prints each cycle as a JSON object or a table,
 * until the cycle limit or Ctrl-C. After a link's tags are read, Recover decides whether to open
 * it again on its back-off. The Reporter holds what happened until the cycle's output takes it.
 */
#include "poll_loop.h"

#include "commands.h"
#include "os/process.h"
#include "output.h"
#include "tag_reading.h"

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace mbhost {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;

// The handler does no more than set the flag; the cycle under way is still completed and printed
// before the loop stops.
void OnInterrupt(int) { gInterrupted = 1; }

// What happened to the links in a cycle: a line on stderr each, and for
// --json an "events" array in the cycle's object.
class Reporter {
public:
    explicit Reporter(std::FILE* err) : err_(err) {}

    // fields is ready-made JSON members without braces, so its strings must already be escaped;
    // text goes to stderr as it is.
    void Event(const Link& link, const std::string& text, const std::string& fields)
    {
        std::fprintf(err_, "mbhost: link '%s': %s\n", link.Config().name.c_str(), text.c_str());
        events_ += (events_.empty() ? "{\"link\":" : ",{\"link\":") +
                   JsonString(link.Config().name) + "," + fields + "}";
    }

    // The cycle's object with the events of the cycle, which start anew.
    std::string WithEvents(const std::string& cycleJson)
    {
        std::string out = cycleJson;
        // The last brace closes the cycle's object: {"cycle":1} becomes
        // {"cycle":1,"events":[...]}. Text with no brace, such as "", only has the events cleared.
        std::size_t end = out.rfind('}');
        if (!events_.empty() && end != std::string::npos) {
            out.insert(end, ",\"events\":[" + events_ + "]");
        }
        events_.clear();
        return out;
    }

private:
    std::FILE* err_;
    std::string events_;
};

std::string LostText(const Link& link)
{
    return link.OverTcp() ? "the peer closed the connection or it broke"
                          : "the device is gone (a line error or a hang-up)";
}

// What an attempt to open a link again did, in words.
std::string AttemptText(const Link& link, bool lost, bool ok, const std::string& why)
{
    const LinkConfig& config = link.Config();
    std::string text;
    if (!link.HostOpened()) {
        text = std::string(lost ? "" : "every read failed; ") +
               "closed and opened again: " + (ok ? "connected" : "not connected");
    } else if (link.OverTcp()) {
        text = "connecting to " + config.tcp + " again: " + (ok ? "connected" : "not connected");
    } else {
        text = "opening " + config.serial + " again: " + (ok ? "opened" : "not opened");
    }
    return why.empty() ? text : text + " (" + why + ")";
}

// Opens the link again when its line broke, or when it is a TCP link and no
// tag could be read, on the link's back-off.
void Recover(PolledLink& polled, bool anyRead, Reporter& report)
{
    Link& link = *polled.link;
    auto now = ReconnectBackoff::Clock::now();
    // One good reading on an unbroken line ends the trouble: the back-off is reset and the next
    // loss will be reported again.
    if (anyRead && !link.Lost()) {
        polled.backoff.Reset();
        polled.reported = false;
        return;
    }
    if (link.Lost() && !polled.reported) {
        polled.reported = true;
        report.Event(link, LostText(link),
                     "\"event\":\"lost\",\"reason\":" + JsonString(LostText(link)));
    }
    // A link without tags cannot be called silent, and a serial link is opened again only when its
    // line is lost.
    bool silentTcp = !anyRead && !polled.tags.empty() && link.OverTcp();
    if ((!link.Lost() && !silentTcp) || !polled.backoff.Due(now)) {
        return;
    }
    std::string why;
    // Read before the attempt, which may change it; AttemptText needs the state that led to the
    // attempt.
    bool lost = link.Lost();
    bool ok = link.HostOpened() ? link.Reopen(why) : link.Reconnect();
    // The back-off is told of each attempt, good or bad; a successful one does not reset it, only
    // a good reading does. The division drops the fraction: 1500 gives 1.
    long long wait = polled.backoff.Attempted(now).count() / 1000;
    std::string text = AttemptText(link, lost, ok, why);
    if (!ok) {
        text += "; next try in " + std::to_string(wait) + " s";
    }
    report.Event(link, text,
                 std::string("\"event\":\"reconnect\",\"ok\":") + (ok ? "true" : "false") +
                     ",\"next_try_s\":" + (ok ? "null" : std::to_string(wait)));
    if (ok) {
        polled.reported = false;
    }
}

void Pause(int32_t ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Sleeping in 20 ms slices lets Ctrl-C end a long pause promptly.
    while (gInterrupted == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

int PollLinks(std::vector<PolledLink>& links, const Options& options, std::FILE* out,
              std::FILE* err)
{
    Reporter report(err);
    bool live = !options.json && IsLiveTerminal(out);
    bool lastFailed = false;
    bool everFailed = false;
    gInterrupted = 0;
    auto previous = std::signal(SIGINT, OnInterrupt);
    for (int cycle = 1; gInterrupted == 0; ++cycle) {
        std::vector<Reading> readings;
        std::vector<LinkCounters> counters;
        lastFailed = false;
        for (PolledLink& polled : links) {
            bool anyRead = false;
            for (std::size_t i = 0; i < polled.tags.size(); ++i) {
                // values runs parallel to tags and needs an entry for each.
                readings.push_back(
                    ReadTag(*polled.link, polled.tags[i], polled.values[i], options.display));
                anyRead = anyRead || readings.back().ok;
                lastFailed = lastFailed || !readings.back().ok;
            }
            // Comes before the counters are read, so those show the link as it stands after any
            // new attempt.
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
        std::string text;
        if (options.json) {
            text = report.WithEvents(PollJson(cycle, readings, counters));
        } else {
            report.WithEvents(""); // told on stderr already
            std::string table = PollTable(cycle, readings, counters);
            text = live ? (cycle == 1 ? "\x1b[2J" : "") + InPlace(table) : table;
        }
        std::fputs(text.c_str(), out);
        std::fflush(out);
        // 0 cycles means no limit; leaving here spares a pause after the last cycle.
        if (options.cycles != 0 && cycle >= options.cycles) {
            break;
        }
        Pause(options.intervalMs);
    }
    std::signal(SIGINT, previous);
    // If cycle 1 had a failed read and the last cycle none, Any reports failure and Last does not.
    bool failed = options.failExit == FailExit::Last ? lastFailed
                  : options.failExit == FailExit::Any ? everFailed
                                                      : false;
    return failed ? kExitExchangeFailed : kExitOk;
}

} // namespace mbhost
