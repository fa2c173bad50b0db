#pragma once
// What the end of a test writes beside its log: the summary JSON and the report.

#include "summary.h"
#include "test_files.h"

#include <QStringList>
#include <functional>
#include <vector>

namespace loadpanel::testcontrol {

// Writes the HTML and PDF of a finished test; "" or what went wrong. The window draws them itself; loadctl
// hands them to a helper program.
using ReportWriter = std::function<QString(const testrun::TestFiles& files, const testrun::Summary& summary,
                                           const std::vector<protocol::Measurement>& readings)>;

// The summary JSON, then the report when a writer is given; what could not be written, for the operator.
QStringList WriteTestResults(const testrun::TestFiles& files, const testrun::Summary& summary,
                             const std::vector<protocol::Measurement>& readings, const ReportWriter& writeReport);

} // namespace loadpanel::testcontrol
