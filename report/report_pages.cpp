#include "report_pages.h"

#include "report_document.h"
#include "report_plots.h"

#include <QAbstractTextDocumentLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>

namespace loadpanel::report {

namespace {

// The view box of the HTML page's plots: twice the width the page shows them at, so the thinned lines keep
// detail when zoomed.
const QSize kSvgSize(1800, 1000);

// The discharge curve below the summary: no taller than this part of its width, and not squeezed below this
// part of the page (it then gets a page of its own).
constexpr double kCurveAspect = 0.7;
constexpr double kLeastCurvePart = 0.3;

double Gap(const QRectF& page) {
    return page.height() / 40.0;
}

void PrepareDocument(QTextDocument& document, QPagedPaintDevice& device, const QRectF& page) {
    document.documentLayout()->setPaintDevice(&device);
    QFont font = document.defaultFont();
    font.setPointSizeF(10.5);
    document.setDefaultFont(font);
    document.setPageSize(page.size());
}

// HTML on as many pages as it takes, the first on the page already begun; the layout keeps each line whole.
void PaintPagedHtml(QPagedPaintDevice& device, QPainter& painter, const QRectF& page, const QString& html) {
    QTextDocument document;
    PrepareDocument(document, device, page);
    document.setHtml(html);
    for (int i = 0; i < document.pageCount(); ++i) {
        if (i > 0) {
            device.newPage();
        }
        const QRectF shown(page.left(), page.top() + i * page.height(), page.width(), page.height());
        painter.save();
        painter.translate(0, -shown.top());
        document.drawContents(&painter, shown);
        painter.restore();
    }
}

} // namespace

QString HtmlReport(const capacity::Summary& summary, const std::vector<protocol::Measurement>& readings) {
    return ReportPageHtml(summary, ReportPlotSvg(ReportPlot::kVoltageCapacity, kSvgSize, summary, readings),
                          ReportPlotSvg(ReportPlot::kTimeSeries, kSvgSize, summary, readings));
}

std::vector<PdfPage> PdfPages(const capacity::Summary& summary, double summaryHeight, double pageHeight) {
    std::vector<PdfPage> pages{PdfPage::kSummaryAndCurve, PdfPage::kTimePlots};
    if (pageHeight - summaryHeight < pageHeight * kLeastCurvePart) {
        pages.insert(pages.begin() + 1, PdfPage::kCurve);
    }
    if (summary.program) {
        pages.push_back(PdfPage::kProgram);
    }
    return pages;
}

void PaintPdfPages(QPagedPaintDevice& device, QPainter& painter, const capacity::Summary& summary,
                   const std::vector<protocol::Measurement>& readings) {
    const QRectF page(QPointF(0, 0), QSizeF(device.width(), device.height()));
    QTextDocument document;
    PrepareDocument(document, device, page);
    document.setHtml(SummaryHtml(summary));
    const double summaryHeight = document.size().height();

    const std::vector<PdfPage> pages = PdfPages(summary, summaryHeight, page.height());
    const bool curveApart = std::find(pages.begin(), pages.end(), PdfPage::kCurve) != pages.end();
    bool first = true;
    for (const PdfPage content : pages) {
        if (!first) {
            device.newPage();
        }
        first = false;
        switch (content) {
        case PdfPage::kSummaryAndCurve: {
            document.drawContents(&painter, page);
            if (!curveApart) {
                const double top = summaryHeight + Gap(page);
                const double height = std::min(page.bottom() - top, page.width() * kCurveAspect);
                PaintReportPlot(painter, QRectF(page.left(), top, page.width(), height), ReportPlot::kVoltageCapacity,
                                summary, readings);
            }
            break;
        }
        case PdfPage::kCurve:
            PaintReportPlot(painter, QRectF(page.left(), page.top(), page.width(), page.width() * kCurveAspect),
                            ReportPlot::kVoltageCapacity, summary, readings);
            break;
        case PdfPage::kTimePlots:
            PaintReportPlot(painter, page, ReportPlot::kTimeSeries, summary, readings);
            break;
        case PdfPage::kProgram:
            PaintPagedHtml(device, painter, page, ProgramHtml(summary));
            break;
        }
    }
}

} // namespace loadpanel::report
