#include "host/supervision.h"

namespace mbhost {
namespace {

struct NameRow {
    uint8_t area;
    const char* generic;
    const char* modicon; // null: the Modicon map has no name for it
};

constexpr NameRow kInternalNames[] = {
    {AREA_LAMP, "Lamp", nullptr},         {AREA_CTRL, "Ctrl", nullptr},       {AREA_UDC, "UDC", nullptr},
    {AREA_UDCD, "UDCD", nullptr},         {AREA_ERRCNT, "ErrCnt", nullptr},   {AREA_SCTRL, "SCtrl", nullptr},
    {AREA_BITWR, "BitWr", nullptr},       {AREA_STTX, "StTx", nullptr},       {AREA_STFAIL, "StFail", nullptr},
    {AREA_STLASTMS, "StLastMs", nullptr}, {AREA_LINKCNT, "LinkCnt", nullptr}, {AREA_STATION_BITS, "\xFF", "LAMP"},
};

uint64_t Built(uint8_t area, uint8_t station, uint32_t index)
{
    uint8_t type = area == AREA_STATION_BITS ? DATA_TYPE_BITS : DATA_TYPE_WORD;
    uint32_t low = station | (uint32_t{type} << 8) | (uint32_t{area} << 16) | (uint32_t{PACKED_BIT_NONE} << 24);
    return (uint64_t{index} << 32) | low;
}

constexpr int32_t kUdcEntries = 8;
constexpr int32_t kUdcdEntries = 128;
constexpr uint8_t kLastRegisterStation = 254; // per-station registers stop here

} // namespace

const char* InternalName(uint8_t area, Family family)
{
    bool generic = family == Family::Generic || family == Family::TianHong || family == Family::Ethernet;
    for (const NameRow& row : kInternalNames) {
        if (row.area == area) {
            return generic ? row.generic : (family == Family::Modicon ? row.modicon : nullptr);
        }
    }
    return nullptr;
}

uint64_t InternalAddress(Link& link, uint8_t area, uint8_t station, uint32_t index)
{
    const char* name = InternalName(area, link.VocabularyFamily());
    // The parser reads station 0 and 255 as the link's default station.
    if (name != nullptr && station != 0 && station != 255) {
        TagFields fields;
        fields.station = station;
        fields.name = name;
        // One-based names count every area's numbers from 1 but the fault bits'.
        fields.number = index + ((link.OneBased() && area != AREA_STATION_BITS) ? 1u : 0u);
        fields.type = area == AREA_STATION_BITS ? DATA_TYPE_BITS : DATA_TYPE_WORD;
        uint64_t packed = link.ParseOnce(ToTagAddress(fields, link.VocabularyFamily()));
        if (packed != PACKED_ADDRESS_INVALID && ((packed >> 16) & 0xFF) == area) {
            return packed;
        }
    }
    return Built(area, station, index);
}

StationStatus ReadStationStatus(Link& link, uint8_t station)
{
    StationStatus status;
    status.station = station;
    uint16_t lamp = 0;
    // The driver skips the fault-bit read of a station switched off or in
    // back-off (result 1, buffer untouched): the host's own record has the bit.
    uint16_t fault = link.RecordFaultBit(station);
    status.ok = link.ReadWrite(InternalAddress(link, AREA_LAMP, station, 0), RW_READ, &lamp, 1) != 0 &&
                link.ReadWrite(InternalAddress(link, AREA_STATION_BITS, station, 0), RW_READ, &fault, 1) != 0;
    status.lamp = lamp;
    status.fault = fault;
    return status;
}

bool ReadLinkCounters(Link& link, std::array<uint16_t, kLinkCounterNames.size()>& counters)
{
    counters.fill(0);
    return link.ReadWrite(InternalAddress(link, AREA_LINKCNT, 1, 0), RW_READ, counters.data(),
                          static_cast<int32_t>(counters.size())) != 0;
}

StationStats ReadStationStats(Link& link, uint8_t station)
{
    StationStats stats;
    stats.station = station;
    if (station > kLastRegisterStation) {
        return stats; // the driver answers it without a value
    }
    struct Entry {
        uint8_t area;
        uint16_t* value;
    };
    const Entry entries[] = {{AREA_STTX, &stats.tx},
                             {AREA_STFAIL, &stats.fail},
                             {AREA_STLASTMS, &stats.lastMs},
                             {AREA_BITWR, &stats.bitWrite}};
    stats.ok = true;
    for (const Entry& e : entries) {
        stats.ok = link.ReadWrite(InternalAddress(link, e.area, station, 0), RW_READ, e.value, 1) != 0 && stats.ok;
    }
    return stats;
}

bool ReadCounters(Link& link, std::array<uint16_t, 8>& counters)
{
    counters.fill(0);
    // Station 1: the run of an internal register is cut at station 255.
    return link.ReadWrite(InternalAddress(link, AREA_ERRCNT, 1, 0), RW_READ, counters.data(),
                          static_cast<int32_t>(counters.size())) != 0;
}

std::string SkipReason(Link& link, uint8_t station)
{
    // In the driver's order: the station's switch, the link's, the back-off.
    uint16_t off = 0;
    uint16_t suspended = 0;
    if (link.ReadWrite(InternalAddress(link, AREA_CTRL, station, 0), RW_READ, &off, 1) != 0 && off == 1) {
        return "station off";
    }
    if (link.ReadWrite(InternalAddress(link, AREA_SCTRL, station, 0), RW_READ, &suspended, 1) != 0 && suspended == 1) {
        return "link suspended";
    }
    return "back-off";
}

bool CountersMoved(const std::array<uint16_t, 8>& before, const std::array<uint16_t, 8>& after,
                   std::vector<CounterStep>& moved)
{
    moved.clear();
    for (std::size_t i = 0; i < kCounterNames.size(); ++i) {
        // TxCount counts every send and LastAnswerMs is a time, not a count.
        if (i == kTxCount || i == kLastAnswerMs) {
            continue;
        }
        auto step = static_cast<uint16_t>(after[i] - before[i]); // the counters wrap
        if (step != 0) {
            moved.push_back(CounterStep{kCounterNames[i], step});
        }
    }
    return !moved.empty();
}

bool SendUserCommand(Link& link, uint8_t station, const std::vector<uint8_t>& data, std::vector<uint8_t>& answer,
                     Diagnosis& why)
{
    why = Diagnosis{};
    answer.clear();
    uint16_t udcd[kUdcdEntries] = {};
    // A cleared answer area shows where the new answer ends.
    // The answer area is global: station 1 reaches all of it (runs stop at 255).
    if (link.ReadWrite(InternalAddress(link, AREA_UDCD, 1, 0), RW_WRITE, udcd, kUdcdEntries) == 0) {
        return false;
    }
    uint16_t udc[kUdcEntries] = {};
    for (std::size_t i = 0; i < data.size() && i < kUdcEntries - 1; ++i) {
        udc[i] = data[i];
    }
    bool sent = link.ReadWrite(InternalAddress(link, AREA_UDC, station, 0), RW_WRITE, udc, kUdcEntries) != 0;
    if (!sent) {
        why = Diagnose(link.Activity(), link.PortTimeoutMs());
        return false;
    }
    if (link.ReadWrite(InternalAddress(link, AREA_UDCD, 1, 0), RW_READ, udcd, kUdcdEntries) == 0) {
        return false;
    }
    for (uint16_t entry : udcd) {
        answer.push_back(static_cast<uint8_t>(entry & 0xFF));
        answer.push_back(static_cast<uint8_t>(entry >> 8));
    }
    while (!answer.empty() && answer.back() == 0) {
        answer.pop_back();
    }
    return true;
}

} // namespace mbhost
