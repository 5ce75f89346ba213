/*
 * Builds the Reading that the output works from: ReadingOf fills in what is known before any
 * exchange, and ReadTag adds the result of one.
 */
#include "tag_reading.h"

#include "host/supervision.h"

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

Reading ReadTag(Link& link, LinkTag& tag, std::vector<uint16_t>& values,
                const DisplayFormat& format)
{
    Reading r = ReadingOf(link, tag, format);
    // The read comes first, so that the station status fetched below is taken after it. The values
    // are copied whether or not it succeeded; ok tells them apart.
    r.ok = link.Read(tag, values);
    r.values = values;
    r.status = ReadStationStatus(link, r.station);
    return r;
}

int32_t ElementsOf(int32_t count, const DisplayFormat& format)
{
    return count * RegistersPerValue(format.format);
}

bool FormatSuits(const LinkTag& tag, const DisplayFormat& format, std::string& error)
{
    // Bit data is either a tag of the bits type or a single bit picked out of a register.
    bool bits = tag.tag.DataType == DATA_TYPE_BITS || tag.tag.Bit != PACKED_BIT_NONE;
    if (RegistersPerValue(format.format) == 2 && bits) {
        error = std::string("--format ") + FormatName(format.format) +
                " takes two registers per value; '" + tag.text + "' is bit data";
        return false;
    }
    return true;
}

} // namespace mbhost
