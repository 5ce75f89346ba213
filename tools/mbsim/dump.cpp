/*
 * Writes the bus as scenario text: one station line, then each area's values in set lines. Listed
 * decides which addresses appear, and DumpArea groups neighbours among them.
 */
#include "dump.h"

namespace mbsim {
namespace {

constexpr uint32_t kPerLine = 16;

// 1,2,3,5,7,8 as "1-3,5,7-8".
std::string IdList(const Bus& bus)
{
    std::string text;
    // Ids start at 1, so -1 stands for no open run and the first id never seems to continue one.
    int first = -1, last = -1;
    auto close = [&] {
        if (first < 0)
            return;
        text += (text.empty() ? "" : ",") + std::to_string(first) + (last > first ? "-" + std::to_string(last) : "");
    };
    for (const auto& entry : bus.Stations()) {
        if (entry.first == last + 1) {
            last = entry.first;
            continue;
        }
        close();
        first = last = entry.first;
    }
    close();
    return text;
}

bool Listed(const Station& s, Area area, uint32_t address)
{
    // An empty vector means that nothing was given in the area; otherwise it is indexed by
    // address. A given 0 is listed.
    const std::vector<bool>& given = s.given[static_cast<size_t>(area)];
    return s.Value(area, address) != 0 || (!given.empty() && given[address]);
}

void DumpArea(const Station& s, Area area, std::string& text)
{
    for (uint32_t a = 0; a < Station::kSize;) {
        if (!Listed(s, area, a)) {
            ++a;
            continue;
        }
        text += "set " + std::to_string(s.id) + ":" + AreaName(area) + ":" + std::to_string(a) + "=";
        // The inner loop moves a on, so 20 listed values from address 0 give a line at 0 with 16
        // and one at 16 with 4.
        for (uint32_t n = 0; n < kPerLine && a < Station::kSize && Listed(s, area, a); ++n, ++a)
            text += (n ? "," : "") + std::to_string(s.Value(area, a));
        text += "\n";
    }
}

} // namespace

std::string DumpText(const Bus& bus)
{
    std::string text = "# mbsim: the values at exit, nonzero or given with --set; --scenario reads them back\n";
    text += "station " + IdList(bus) + "\n";
    for (const auto& entry : bus.Stations())
        for (Area area : kAreas)
            DumpArea(*entry.second, area, text);
    return text;
}

} // namespace mbsim
