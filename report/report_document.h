#pragma once
// The report's text: a title and the summary table, as HTML that QTextDocument lays out and a browser shows.

#include "summary.h"

#include <QString>

namespace loadpanel::report {

// The title line, "容量测试报告 — <label>".
QString ReportTitle(const capacity::Summary& summary);

// The line that marks a run on a simulated module, with its clock's speed; "" for a real module.
QString SimulatedNote(const capacity::Summary& summary);

// The title, the simulated run's mark and the summary table, escaped, without plots.
QString SummaryHtml(const capacity::Summary& summary);

// A program's steps, each pulse step's internal resistance with its pulses, and its cycles, escaped; "" for a
// capacity test.
QString ProgramHtml(const capacity::Summary& summary);

// A whole HTML page: the summary, a program's steps, then the two plots, each an inline <svg> element.
QString ReportPageHtml(const capacity::Summary& summary, const QString& curveSvg, const QString& timeSvg);

} // namespace loadpanel::report
