// A tag parsed the way the host parses it: through the PLC_ParseAddress slot
// of a record initialised under a protocol name.
#ifndef MBRTU_TESTS_SUPPORT_PARSE_UNDER_H
#define MBRTU_TESTS_SUPPORT_PARSE_UNDER_H

#include "support/test_tag.h"

#include <cstdint>

namespace test {

// Fails fatally when the record's slot is not `parser`; call under
// ASSERT_NO_FATAL_FAILURE, so that no test goes on with another parser's result.
void ParseUnder(const char* protocol, uint32_t defaultStation, PlcParseAddressFn parser, const TagSpec& tag,
                uint64_t& packed);

} // namespace test

#endif
