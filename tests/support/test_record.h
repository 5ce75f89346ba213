// A host record for unit tests: a DriverRecord with a FakePort attached,
// initialised through PLC_Init under a chosen protocol name, with the fake
// platform reset. Exited on destruction.
#ifndef MBRTU_TESTS_SUPPORT_TEST_RECORD_H
#define MBRTU_TESTS_SUPPORT_TEST_RECORD_H

#include "mbrtu/host_abi.h"
#include "status_block/status_block.h"
#include "support/fake_port.h"

#include <string>
#include <vector>

namespace test {

struct RecordOptions {
    std::string protocol = "ModBus RTU Slave";
    uint32_t baud = 9600;
    int32_t retryCount = 3;
    uint32_t retryDelayMs = 100;
    uint32_t defaultStation = 1;
    bool init = true;
};

class TestRecord {
public:
    explicit TestRecord(const RecordOptions& options = RecordOptions());
    ~TestRecord();
    TestRecord(const TestRecord&) = delete;
    TestRecord& operator=(const TestRecord&) = delete;

    DriverRecord* operator->() { return &record; }
    DriverRecord* Get() { return &record; }
    StatusBlock& Status() { return *record.Status; }

    DriverRecord record;
    FakePort port;
};

void SetProtocolName(DriverRecord* record, const std::string& ascii);

// Ports a host may hand over incomplete: none at all, or one of the four
// operations missing. Every path to the port must refuse them with 0.
struct PortGap {
    const char* what;
    void (*make)(DriverRecord* record);
};
const std::vector<PortGap>& PortGaps();

} // namespace test

#endif
