#pragma once
// The report's text: a title and the summary table, as HTML that QTextDocument lays out and a browser shows.

#include "summary.h"

#include <QString>

namespace loadpanel::report {

// The title line, "容量测试报告 — <label>".
QString ReportTitle(const capacity::Summary& summary);

// The title and the summary table, escaped, without images.
QString SummaryHtml(const capacity::Summary& summary);

// A whole HTML page: the summary, then the two plots from `curveSource` and `timeSource` (image URLs).
QString ReportPageHtml(const capacity::Summary& summary, const QString& curveSource, const QString& timeSource);

} // namespace loadpanel::report
