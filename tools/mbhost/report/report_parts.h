// The parts of the report's page, each from its record: the tables as HTML
// and the plots' data as JSON. `id` names the section in both ("poll-1").
#pragma once

#include "report/poll_record.h"
#include "report/scan_record.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace mbhost {

using ReportJson = nlohmann::ordered_json;

// The lines of the links, for the header.
std::string LinesTable(const std::vector<LinkRecord>& links);

std::string PollTables(const PollRecord& poll, const std::string& id);
std::string ScanTables(const ScanRecord& scan, const std::string& id);

ReportJson PollPlots(const PollRecord& poll, const std::string& id);
ReportJson ScanPlots(const ScanRecord& scan, const std::string& id);

// A table's cell and its row, for the tables of both.
std::string Cell(const std::string& key, const std::string& text);
std::string HeadRow(const std::vector<const char*>& names);

} // namespace mbhost
