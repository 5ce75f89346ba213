/*
 * Builds a record field by field over zeroed memory, attaches the scripted port and then runs
 * PLC_Init, so initialisation sees the finished settings.
 */
#include "support/test_record.h"

#include "entry/entry.h"
#include "support/fake_platform/fake_platform.h"

#include <cstring>

namespace test {

void SetProtocolName(DriverRecord* record, const std::string& ascii)
{
    std::memset(record->ProtocolName, 0, sizeof(record->ProtocolName));
    // A longer name is cut at PROTOCOL_NAME_UNITS and then has no terminating zero; a shorter one
    // is padded by the memset.
    for (size_t i = 0; i < ascii.size() && i < PROTOCOL_NAME_UNITS; ++i) {
        record->ProtocolName[i] = static_cast<unsigned char>(ascii[i]);
    }
}

TestRecord::TestRecord(const RecordOptions& options)
{
    // Comes before PLC_Init, so that platform calls recorded by an earlier test are gone.
    platform::fake::Reset();
    std::memset(&record, 0, sizeof(record));
    SetProtocolName(&record, options.protocol);
    record.DefaultStation = options.defaultStation;
    record.Conn.BaudRate = options.baud;
    record.Conn.Handle = -1;
    record.RetryCount = options.retryCount;
    record.RetryDelayMs = options.retryDelayMs;
    record.TableSize = ENTRY_TABLE_FULL_SIZE;
    port.AttachTo(&record);
    if (options.init) {
        PLC_Init(&record, 0);
    }
}

// Apart from the first, the entries clear an operation through r->Port, which changes the attached
// FakePort itself, so apply one gap per record.
const std::vector<PortGap>& PortGaps()
{
    static const std::vector<PortGap> gaps = {
        {"no port", [](DriverRecord* r) { r->Port = nullptr; }},
        {"no PreExchange", [](DriverRecord* r) { r->Port->PreExchange = nullptr; }},
        {"no SetExchange", [](DriverRecord* r) { r->Port->SetExchange = nullptr; }},
        {"no Read", [](DriverRecord* r) { r->Port->Read = nullptr; }},
        {"no Write", [](DriverRecord* r) { r->Port->Write = nullptr; }},
    };
    return gaps;
}

TestRecord::~TestRecord()
{
    PLC_Exit(&record, 0); // directly: a test may have left the slots as garbage
}

} // namespace test
