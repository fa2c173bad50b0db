#pragma once
// A matched pack for the bench: CSV for a spreadsheet, and a page to print and lay the cells out by.

#include "matcher.h"

#include <string>
#include <vector>

namespace loadpanel::cells {

// One row per cell: group, cell ID, capacity, resistance, the group's capacity and resistance.
std::string PackCsv(const std::vector<MatchCell>& cells, const PackMatch& match);

// A whole HTML page; every ID is escaped.
std::string PackHtml(const std::vector<MatchCell>& cells, const PackMatch& match, std::size_t series,
                     std::size_t parallel);

// A CSV field, quoted when it must be; one that a spreadsheet would run as a formula is kept as text.
std::string CsvField(const std::string& text);
std::string HtmlEscaped(const std::string& text);

} // namespace loadpanel::cells
