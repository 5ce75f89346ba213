// A tag parsed the way the host parses it: through the PLC_ParseAddress slot
// of a record initialised under a protocol name.
#ifndef MBRTU_TESTS_SUPPORT_PARSE_UNDER_H
#define MBRTU_TESTS_SUPPORT_PARSE_UNDER_H

#include "support/test_tag.h"

#include <cstdint>

namespace test {

constexpr uint64_t kInvalidPacked = ~0ull;

// One row of a parser's table of cases: a tag under the map's own protocol.
struct ParseCase {
    const char* what;
    TagSpec tag; // name, number, data type, station, bit, second name
    uint64_t expected;
    uint32_t defaultStation = 1;
};

// Fails fatally when the record's slot is not `parser`; call under
// ASSERT_NO_FATAL_FAILURE, so that no test goes on with another parser's result.
void ParseUnder(const char* protocol, uint32_t defaultStation, PlcParseAddressFn parser, const TagSpec& tag,
                uint64_t& packed);

} // namespace test

#endif
