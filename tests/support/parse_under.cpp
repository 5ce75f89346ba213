/*
 * Initialises a fresh record under the given protocol name, checks its parser slot and parses one
 * tag through it.
 */
#include "support/parse_under.h"

#include "support/test_record.h"

namespace test {

void ParseUnder(const char* protocol, uint32_t defaultStation, PlcParseAddressFn parser, const TagSpec& tag,
                uint64_t& packed)
{
    RecordOptions options;
    options.protocol = protocol;
    options.defaultStation = defaultStation;
    TestRecord r(options);
    // A mismatch returns here, leaving packed as the caller set it.
    ASSERT_EQ(r->Entries.ParseAddress, parser) << protocol;
    packed = ParseThroughSlot(r.Get(), MakeTag(tag));
}

} // namespace test
