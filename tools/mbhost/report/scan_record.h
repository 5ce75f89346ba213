// What the report keeps of a bus scan: the settings tried, each with what
// answered there, and the counters of each setting's link at its end.
#pragma once

#include "report/link_record.h"
#include "report/scan_output.h"
#include "report/timestamp.h"

#include <vector>

namespace mbhost {

struct ScanRecord {
    ScanTarget target;
    std::vector<ScanSetting> settings;
    std::vector<LinkRecord> links; // one per setting, in its order
    bool interrupted = false;
    WallTime started{};
    WallTime ended{};
};

} // namespace mbhost
