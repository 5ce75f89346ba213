// A link as the report's header shows it (its name, protocol and line), and
// the driver's counters of it at the end of its run: "ErrCnt" and "LinkCnt".
#pragma once

#include "config/link_config.h"
#include "host/supervision.h"

#include <array>
#include <cstdint>

namespace mbhost {

struct LinkRecord {
    LinkConfig config; // its tags and settings are not shown
    bool countersOk = false;
    std::array<uint16_t, kCounterNames.size()> counters{};
    bool linkCountersOk = false;
    std::array<uint16_t, kLinkCounterNames.size()> linkCounters{};
};

// The link's counters read as `status` reads them; no exchange on the wire.
LinkRecord RecordOfLink(Link& link);

} // namespace mbhost
