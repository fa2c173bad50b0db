#pragma once
// Writing a finished test's report: a self-contained HTML page (its plots inline as SVG) and a PDF,
// each a new file that gets its name only once it is whole (written under a temporary name, then renamed).

#include "capacity_files.h"
#include "measurement.h"
#include "summary.h"

#include <QString>
#include <vector>

namespace loadpanel::report {

// The HTML page. Returns "" on success, else the reason.
QString WriteHtmlReport(const QString& path, const capacity::Summary& summary,
                        const std::vector<protocol::Measurement>& readings);

// The PDF on A4: the summary and the discharge curve on the first page, the time plots on the second, drawn as
// vectors.
QString WritePdfReport(const QString& path, const capacity::Summary& summary,
                       const std::vector<protocol::Measurement>& readings);

// Both, at the test's file names, a file already there (whole, from an earlier try) left as it is; "" or what
// went wrong with the first that failed, its file named.
QString WriteReportFiles(const capacity::CapacityFiles& files, const capacity::Summary& summary,
                         const std::vector<protocol::Measurement>& readings);

} // namespace loadpanel::report
