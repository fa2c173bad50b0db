#pragma once
// What the report's pages hold and where: the HTML page with its plots inline, and the PDF page by page. Writing
// the files is report_files' job.

#include "measurement.h"
#include "summary.h"

#include <QString>
#include <vector>

class QPagedPaintDevice;
class QPainter;

namespace loadpanel::report {

// The HTML page: the summary, then the discharge curve and the time plots as inline SVG.
QString HtmlReport(const capacity::Summary& summary, const std::vector<protocol::Measurement>& readings);

// The PDF's pages, in order.
enum class PdfPage {
    kSummaryAndCurve, // the summary, and the discharge curve below it when there is room
    kCurve,           // the discharge curve alone, when the summary left too little room
    kTimePlots,       // voltage, current and temperature against time
    kProgram,         // a program's steps, pulses and cycles, on as many pages as they take
};
// A run's pages; a program's steps go after these.
std::vector<PdfPage> PdfPages(const capacity::Summary& summary, double summaryHeight, double pageHeight);

// Every page, on a device `painter` has begun, a new page before each but the first.
void PaintPdfPages(QPagedPaintDevice& device, QPainter& painter, const capacity::Summary& summary,
                   const std::vector<protocol::Measurement>& readings);

} // namespace loadpanel::report
