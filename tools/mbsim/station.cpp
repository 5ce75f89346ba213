/*
 * Keeps one simulated station's memory as four full-size arrays and answers questions about it:
 * what a cell contains, whether an address exists, whether a request is met with silence. Set
 * validates its input and writes through Store; Store, Value, Map and Unmap index directly and
 * rely on the caller for the range. An empty exists or given table has a meaning of its own, so
 * those tables are sized only when first needed.
 */
#include "station.h"

#include "config_error.h"
#include "functions.h"

namespace mbsim {

namespace {

struct AreaRow {
    const char* name;
    Area area;
};
const AreaRow kAreaRows[] = {{"coil", Area::Coil}, {"di", Area::Discrete}, {"ir", Area::Input}, {"hr", Area::Holding}};

struct BusyRow {
    const char* name;
    Busy busy;
};
// A new Busy value needs a row here, or BusyName returns "?" for it and ParseBusy does not know
// its word.
const BusyRow kBusyRows[] = {{"queue", Busy::Queue}, {"drop", Busy::Drop}};

} // namespace

Busy ParseBusy(const std::string& name)
{
    for (const BusyRow& row : kBusyRows)
        if (name == row.name)
            return row.busy;
    throw ConfigError("unknown station model '" + name + "' while busy (use queue or drop)");
}

const char* BusyName(Busy busy)
{
    for (const BusyRow& row : kBusyRows)
        if (busy == row.busy)
            return row.name;
    return "?";
}

Area ParseArea(const std::string& name)
{
    for (const AreaRow& row : kAreaRows)
        if (name == row.name)
            return row.area;
    throw ConfigError("unknown area '" + name + "' (use coil, di, ir or hr)");
}

const char* AreaName(Area area)
{
    for (const AreaRow& row : kAreaRows)
        if (area == row.area)
            return row.name;
    return "?";
}

Station::Station(uint8_t station_id) : id(station_id), coils(kSize), discrete(kSize), input(kSize), holding(kSize) { }

void Station::Set(Area area, uint32_t address, const std::vector<uint32_t>& values)
{
    // Checked before anything is written: one value at address 65535 gives 65536 and passes, two
    // give 65537 and throw.
    if (address + values.size() > kSize)
        throw ConfigError("values for station " + std::to_string(id) + " run past address 65535");
    const bool bits = area == Area::Coil || area == Area::Discrete;
    std::vector<bool>& given_here = given[static_cast<size_t>(area)];
    if (given_here.empty() && !values.empty())
        given_here.assign(kSize, false);
    for (size_t i = 0; i < values.size(); ++i) {
        const uint32_t v = values[i];
        if (bits ? v > 1 : v > 0xFFFF)
            throw ConfigError("value " + std::to_string(v) + " does not fit a " + (bits ? "bit" : "register"));
        const size_t a = address + i;
        Store(area, static_cast<uint32_t>(a), v);
        given_here[a] = true;
    }
}

void Station::Store(Area area, uint32_t address, uint32_t value)
{
    switch (area) {
    case Area::Coil:
        coils[address] = static_cast<uint8_t>(value);
        break;
    case Area::Discrete:
        discrete[address] = static_cast<uint8_t>(value);
        break;
    case Area::Input:
        input[address] = static_cast<uint16_t>(value);
        break;
    case Area::Holding:
        holding[address] = static_cast<uint16_t>(value);
        break;
    }
}

uint32_t Station::Value(Area area, uint32_t address) const
{
    switch (area) {
    case Area::Coil:
        return coils[address];
    case Area::Discrete:
        return discrete[address];
    case Area::Input:
        return input[address];
    case Area::Holding:
        break;
    }
    return holding[address];
}

void Station::Map(Area area, uint32_t first, uint32_t last)
{
    const size_t a = static_cast<size_t>(area);
    // The first Map clears the whole area before adding its range, which also discards an earlier
    // Unmap; later calls only add.
    if (!mapped[a])
        exists[a].assign(kSize, false);
    mapped[a] = true;
    for (uint32_t i = first; i <= last; ++i)
        exists[a][i] = true;
}

void Station::Unmap(Area area, uint32_t first, uint32_t last)
{
    std::vector<bool>& e = exists[static_cast<size_t>(area)];
    // Empty stands for all addresses, so it must become a full table of true before a range can be
    // cleared.
    if (e.empty())
        e.assign(kSize, true);
    for (uint32_t i = first; i <= last; ++i)
        e[i] = false;
}

bool Station::Exists(Area area, uint32_t address, uint32_t quantity) const
{
    // Keeps the loop below inside the table: 6 addresses from 65530 end at 65536 and pass, 7 do
    // not.
    if (address + quantity > kSize)
        return false;
    const std::vector<bool>& e = exists[static_cast<size_t>(area)];
    if (e.empty())
        return true;
    for (uint32_t i = address; i < address + quantity; ++i)
        if (!e[i])
            return false;
    return true;
}

// Needs at least two bytes, as request[1] is the function code. A ranged rule also needs an
// overlap: for 10 to 19, a request for 4 addresses from 8 covers 8 to 11 and matches, one for 2
// ends at 9 and does not.
bool Station::DeafTo(const std::vector<uint8_t>& request) const
{
    uint32_t first = 0, count = 0;
    const bool addressed = RequestAddresses(request, first, count);
    for (const Deaf& d : deaf) {
        if (!d.functions[request[1]])
            continue;
        // A range: only requests that reach one of its addresses.
        if (d.first < 0 || (addressed && count > 0 && first <= static_cast<uint32_t>(d.last) &&
                            first + count - 1 >= static_cast<uint32_t>(d.first)))
            return true;
    }
    return false;
}

void Station::AnimateEvery(int64_t every_us, int64_t now_us)
{
    animate_every_us = every_us;
    next_step_us = now_us + every_us;
}

void Station::Animate()
{
    ++ticks;
    for (int i = 0; i < 10; ++i)
        ++input[i];
    ++holding[0];
    // After 5 steps, binary 101, discrete inputs 0 and 2 are 1 and the other six are 0.
    for (int i = 0; i < 8; ++i)
        discrete[i] = (ticks >> i) & 1;
}

} // namespace mbsim
