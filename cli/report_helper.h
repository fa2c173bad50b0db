#pragma once
// The PDF and HTML report need Qt Gui, which loadctl does not link: a helper program beside it writes them from
// the test's settings file and data file, on Qt's offscreen platform.

#include "capacity_files.h"
#include "stop_reason.h"

#include <QString>

#include <string>

namespace loadpanel::cli {

// loadctl-report beside the running program.
QString ReportHelperPath();

// Runs the helper for a finished test; "" or what went wrong.
QString WriteReportWithHelper(const QString& helper, const capacity::CapacityFiles& files, capacity::StopReason reason,
                              const std::string& lang);

} // namespace loadpanel::cli
