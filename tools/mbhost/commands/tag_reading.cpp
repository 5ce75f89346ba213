#include "commands/tag_reading.h"

#include "host/diagnosis.h"
#include "host/supervision.h"

#include <chrono>

namespace mbhost {

Reading ReadingOf(const Link& link, const LinkTag& tag, const DisplayFormat& format)
{
    Reading r;
    r.link = link.Config().name;
    r.label = tag.label;
    r.tag = tag.text;
    r.station = tag.Station();
    r.format = format;
    r.number = tag.tag.Number;
    return r;
}

void Settle(Link& link, Reading& r, const std::array<uint16_t, 8>& before, bool counted)
{
    if (r.ok && link.LastSkipped()) {
        r.ok = false;
        r.skipped = SkipReason(link, r.station);
        return;
    }
    if (r.ok) {
        return;
    }
    r.failure = Diagnose(link.Activity(), link.PortTimeoutMs());
    if (!r.failure.wire && link.Down()) {
        // Nothing went out because the link is down, not because of the tag.
        r.failure = Diagnosis{"not_connected",
                              link.OverTcp() ? "not connected, nothing sent" : "the device is not open, nothing sent",
                              "", false};
    }
    std::array<uint16_t, 8> after{};
    if (counted && ReadCounters(link, after)) {
        CountersMoved(before, after, r.moved);
    }
}

Reading ReadTag(Link& link, LinkTag& tag, std::vector<uint16_t>& values, const DisplayFormat& format)
{
    Reading r = ReadingOf(link, tag, format);
    std::array<uint16_t, 8> before{};
    bool counted = ReadCounters(link, before);
    r.at = Now();
    auto start = std::chrono::steady_clock::now();
    r.ok = link.Read(tag, values);
    r.responseMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    Settle(link, r, before, counted);
    if (!r.skipped.empty()) {
        r.responseMs = -1; // no exchange, so no response
    }
    if (r.ok) {
        r.values = values;
    }
    r.status = ReadStationStatus(link, r.station);
    return r;
}

int32_t ElementsOf(int32_t count, const DisplayFormat& format)
{
    return count * RegistersPerValue(format.format);
}

bool FormatSuits(const LinkTag& tag, const DisplayFormat& format, std::string& error)
{
    bool bits = tag.tag.DataType == DATA_TYPE_BITS || tag.tag.Bit != PACKED_BIT_NONE;
    if (NeedsRegisters(format.format) && bits) {
        error = std::string("format ") + FormatName(format.format) + " needs registers; '" + tag.text +
                "' is bit data (coils, inputs or a bit inside a register)";
        return false;
    }
    return true;
}

} // namespace mbhost
