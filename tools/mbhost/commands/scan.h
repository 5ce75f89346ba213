// scan: which stations answer at which line settings, through the driver as
// a read does. Each setting gets a link of its own (the device opened at that
// setting, PLC_Init with its baud rate); each station one read of holding
// register 0 with a short timeout. An exception answer counts as present.
#pragma once

#include "config/cli.h"
#include "host/trace.h"
#include "os/driver_library.h"
#include "report/printer.h"
#include "report/scan_record.h"

#include <string>
#include <vector>

namespace mbhost {

// false with a message when the options do not make a scan (no device, a
// --station or --protocol that a scan does not take, lists over TCP).
bool CheckScan(const Options& options, const std::vector<std::string>& args, std::string& error);

// Exit status: 0 when a station answered, 1 when none did, 2 when the device
// cannot be opened at a setting or is lost. Ctrl-C or SIGTERM ends it after
// the try under way, with what it found. `record` (null: none) gets what
// each setting found and its link's counters.
int RunScan(const Options& options, const DriverLibrary& library, Trace* trace, Printer& printer, ScanRecord* record);

} // namespace mbhost
