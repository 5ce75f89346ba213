#include "config/scan_options.h"

#include "config/link_config.h"
#include "config/numbers.h"

#include <algorithm>
#include <sstream>

namespace mbhost {
namespace {

// 255 is no station: the driver reads it as the link's default station.
constexpr int64_t kLastStation = 254;

std::vector<std::string> Items(const std::string& text)
{
    std::vector<std::string> items;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ',')) {
        items.push_back(item);
    }
    if (text.empty() || text.back() == ',') {
        items.emplace_back();
    }
    return items;
}

} // namespace

bool ParseStationList(const std::string& text, std::vector<uint8_t>& out)
{
    std::vector<bool> chosen(256, false);
    for (const std::string& item : Items(text)) {
        std::size_t dash = item.find('-');
        int64_t first = 0;
        int64_t last = 0;
        if (!ParseInteger(item.substr(0, dash), 1, kLastStation, first) ||
            !ParseInteger(dash == std::string::npos ? item : item.substr(dash + 1), 1, kLastStation, last) ||
            last < first) {
            return false;
        }
        for (int64_t s = first; s <= last; ++s) {
            chosen[static_cast<std::size_t>(s)] = true;
        }
    }
    out.clear();
    for (std::size_t s = 1; s < chosen.size(); ++s) {
        if (chosen[s]) {
            out.push_back(static_cast<uint8_t>(s));
        }
    }
    return true;
}

bool ParseBaudList(const std::string& text, std::vector<uint32_t>& out)
{
    out.clear();
    for (const std::string& item : Items(text)) {
        int64_t baud = 0;
        if (!ParseInteger(item, 1, 2147483647, baud)) {
            return false;
        }
        out.push_back(static_cast<uint32_t>(baud));
    }
    return true;
}

bool ParseParityList(const std::string& text, std::vector<char>& out)
{
    out.clear();
    for (const std::string& item : Items(text)) {
        char parity = 0;
        if (!ParseParity(item, parity)) {
            return false;
        }
        out.push_back(parity);
    }
    return true;
}

bool ParseStopBitsList(const std::string& text, std::vector<int32_t>& out)
{
    out.clear();
    for (const std::string& item : Items(text)) {
        int64_t bits = 0;
        if (!ParseInteger(item, 1, 2, bits)) {
            return false;
        }
        out.push_back(static_cast<int32_t>(bits));
    }
    return true;
}

std::string StationListText(const std::vector<uint8_t>& stations)
{
    std::string text;
    for (std::size_t i = 0; i < stations.size();) {
        std::size_t j = i;
        while (j + 1 < stations.size() && stations[j + 1] == stations[j] + 1) {
            ++j;
        }
        text += (text.empty() ? "" : ",") + std::to_string(stations[i]);
        if (j > i) {
            text += "-" + std::to_string(stations[j]);
        }
        i = j + 1;
    }
    return text;
}

int32_t DefaultTryMs(uint32_t baud, int32_t dataBits, char parity, int32_t stopBits)
{
    constexpr int64_t kTurnaroundMs = 100;
    constexpr int64_t kCharacters = 20;
    int64_t bits = 1 + dataBits + (parity == 'N' ? 0 : 1) + stopBits;
    int64_t lineMs = (kCharacters * bits * 1000 + baud - 1) / std::max<int64_t>(baud, 1);
    return static_cast<int32_t>(std::min<int64_t>(kTurnaroundMs + lineMs, 2147483647));
}

} // namespace mbhost
