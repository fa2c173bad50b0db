#pragma once
// What the end of a test writes beside its log: the summary JSON and the report.

#include "capacity_files.h"
#include "summary.h"

#include <QStringList>
#include <functional>
#include <vector>

namespace loadpanel::runcontrol {

// Writes the HTML and PDF of a finished test; "" or what went wrong. The window draws them itself; loadctl
// hands them to a helper program.
using ReportWriter = std::function<QString(const capacity::CapacityFiles& files, const capacity::Summary& summary,
                                           const std::vector<protocol::Measurement>& readings)>;

// The summary JSON, then the report when a writer is given; what could not be written, for the operator.
QStringList WriteRunResults(const capacity::CapacityFiles& files, const capacity::Summary& summary,
                            const std::vector<protocol::Measurement>& readings, const ReportWriter& writeReport,
                            capacity::SummaryTexts texts = capacity::SummaryTexts::kOperator);

} // namespace loadpanel::runcontrol
