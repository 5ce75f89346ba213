// The report as one HTML page: the header and each section's tables as HTML
// (every text from the wire or the user escaped), the plots' data as inline
// JSON, the page's script and style and the chart library (d3) inline.
#pragma once

#include "report/run_report.h"
#include "report/timestamp.h"

#include <string>

namespace mbhost {

std::string ReportPage(const RunReport& report, WallTime ended);

} // namespace mbhost
