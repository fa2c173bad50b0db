#pragma once
// What the end of a test writes beside its log: the summary JSON and the report.

#include "capacity_files.h"
#include "capacity_recovery.h"
#include "summary.h"

#include <QStringList>
#include <functional>
#include <string>
#include <vector>

namespace loadpanel::runcontrol {

// Writes the HTML and PDF of a finished test; "" or what went wrong. The window draws them itself; loadctl
// hands them to a helper program.
using ReportWriter = std::function<QString(const capacity::CapacityFiles& files, const capacity::Summary& summary,
                                           const std::vector<protocol::Measurement>& readings)>;

// The summary JSON, then the report when a writer is given; what could not be written, for the operator. The
// summary says the report is missing until the report is there whole, so that a failed report (or a crash
// while it is written) can be written again later. `reportWritten`, when given, tells whether it is.
QStringList WriteRunResults(const capacity::CapacityFiles& files, const capacity::Summary& summary,
                            const std::vector<protocol::Measurement>& readings, const ReportWriter& writeReport,
                            bool* reportWritten = nullptr,
                            capacity::SummaryTexts texts = capacity::SummaryTexts::kOperator);

// The two halves of WriteRunResults for a report drawn while the event loop goes on: the summary, saying its
// report is missing; then, once the report is done ("" or what went wrong), the summary told it is there.
QStringList WriteSummary(const capacity::CapacityFiles& files, const capacity::Summary& summary, bool& summaryWritten,
                         capacity::SummaryTexts texts = capacity::SummaryTexts::kOperator);
QStringList ReportWritten(const capacity::CapacityFiles& files, const capacity::Summary& summary, const QString& report,
                          bool summaryWritten, capacity::SummaryTexts texts = capacity::SummaryTexts::kOperator);

// The report a summary says is missing, and the summary then told; what could not be written.
QStringList WriteMissingReport(const RecoveredRun& test, const ReportWriter& writeReport);

// What a test read back with RecoverRunToFinish lacks: its summary and report, or its report.
QStringList FinishRun(const RunToFinish& run, const RecoveredRun& test, const ReportWriter& writeReport);
// FinishRun up to its report, for a report drawn while the event loop goes on; ReportWritten then ends it.
QStringList FinishRunBeforeReport(const RunToFinish& run, const RecoveredRun& test, bool& summaryWritten);

// The test's result files that are there (each appears only whole), for telling what was written.
std::vector<std::string> WrittenResults(const capacity::CapacityFiles& files);

} // namespace loadpanel::runcontrol
