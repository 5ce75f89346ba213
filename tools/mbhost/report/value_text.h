// A reading's values as mbhost prints them, in the display format: on the
// tag's own line, or in rows beside their register numbers when --columns
// asks for it or the line would pass kLineWidth characters.
#pragma once

#include "config/format.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mbhost {

constexpr std::size_t kLineWidth = 80;

// The values joined by spaces.
std::string JoinedValues(const std::vector<uint16_t>& elements, const DisplayFormat& format);
// A JSON array of the values.
std::string ValuesJson(const std::vector<uint16_t>& elements, const DisplayFormat& format);

// "HEAD = v1 v2 ...\n", or "HEAD =\n" and rows of "  NUMBER: value" cells,
// numbered from `first` on, one value's registers apart.
std::string ValueLines(const std::string& head, const std::vector<uint16_t>& elements, const DisplayFormat& format,
                       uint32_t first);

} // namespace mbhost
