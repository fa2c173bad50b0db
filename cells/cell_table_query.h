#pragma once
// The window's table of cells as one query over the library, filtered and sorted by the database, so a view
// fetches only the rows it shows: each cell with its graded result's figures and grade.

#include "library.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace loadpanel::cells {

struct CellTableFilter {
    std::string idContains;
    std::string tag;
    std::optional<std::string> grade; // "A", "B", "C", or "" for the ungraded
    std::optional<double> minCapacityMah, minSohPercent, maxIrMohm;
    std::optional<std::int64_t> testedFromMs; // the graded result finished at or after this
};

// The table's columns, in the query's order.
enum class CellColumn { kId, kTags, kGrade, kCapacity, kSoh, kIr, kIrSource, kTested, kResults, kCount };

struct TableQuery {
    QString sql;
    std::vector<QVariant> values; // bound in order
};

TableQuery CellTableQuery(const CellTableFilter& filter, const Rules& rules, CellColumn sortBy, bool descending,
                          Dialect dialect);

// A cell's results, newest first: finished, current, cut-off, ambient, capacity, resistance and its source,
// interrupted, at the stated conditions (1 or 0), stop reason, data file.
TableQuery ResultsQuery(const std::string& cellId, const Rules& rules);

// Text for LIKE '%…%' that matches itself only (its % _ and \ escaped, with ESCAPE '\').
std::string LikeContaining(const std::string& text);

} // namespace loadpanel::cells
