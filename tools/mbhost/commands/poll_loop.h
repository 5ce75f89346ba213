// The poll loop of `poll`, `watch` and a repeated `read`: every tag of every
// link in turn each cycle, printed as a table (in place on a terminal) or as
// one JSON object per cycle, until the cycles are done or Ctrl-C.
//
// A link whose line broke (the peer closed or refused, the device vanished)
// is reported once and opened again; a station that does not answer breaks
// no line. The Ethernet variant's links through PLC_Close and PLC_Open, the
// others by the host's own descriptor, each on a ReconnectBackoff. Each such
// event is a line on stderr and, with --json, an event object on stdout
// ({"type":"event","link":...,"event":"lost"|"reconnect",...}) between the
// cycles' objects. Every reading goes to the run's summary, printed at the
// end (the cycles done, Ctrl-C or SIGTERM), to the --log file and to the
// --report's record of the loop.
#pragma once

#include "commands/context.h"
#include "host/backoff.h"
#include "host/link.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace mbhost {

// A tag's last good values, shown marked stale while its reads are skipped.
struct LastGood {
    bool have = false;
    std::vector<uint16_t> values;
    std::chrono::steady_clock::time_point at;
};

struct PolledLink {
    Link* link = nullptr;
    std::vector<LinkTag> tags;
    std::vector<DisplayFormat> formats;        // one per tag
    std::vector<std::vector<uint16_t>> values; // one buffer per tag
    std::vector<LastGood> last;                // one per tag
    ReconnectBackoff backoff;
    bool reported = false; // the loss of the line is told once
};

// The exit status by `options.failExit`: 1 when tags got no value (in the
// last cycle, or in any), else 0. A read the driver skipped counts, as it
// does for `read`: a station in back-off has no value to show.
int PollLinks(std::vector<PolledLink>& links, const Context& c);

} // namespace mbhost
