// One tag's reading as the commands report it, in the display format.
#pragma once

#include "config/format.h"
#include "host/link.h"
#include "report/output.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mbhost {

// What a reading or a write reports of its tag before the exchange.
Reading ReadingOf(const Link& link, const LinkTag& tag, const DisplayFormat& format);
// After a tag's read or write: a call the driver skipped is no reading and
// no write; a failed one gets the reason from what the port saw, and the
// fault counters it moved (`before`, when `counted`).
void Settle(Link& link, Reading& r, const std::array<uint16_t, 8>& before, bool counted);
// Reads the tag into `values` (kept between reads, as the host's buffer) and
// its station's lamp and fault bit.
Reading ReadTag(Link& link, LinkTag& tag, std::vector<uint16_t>& values, const DisplayFormat& format);

// A count as the user gives it, in host elements: two or four per value
// under a 32- or 64-bit format; a string's count is its registers.
int32_t ElementsOf(int32_t count, const DisplayFormat& format);
// false with a message when the format cannot show the tag: a format that
// needs registers (32 or 64 bits, a string, BCD, binary) on bit data (coils,
// inputs, a bit inside registers).
bool FormatSuits(const LinkTag& tag, const DisplayFormat& format, std::string& error);

} // namespace mbhost
