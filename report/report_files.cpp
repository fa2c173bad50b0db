#include "report_files.h"

#include "report_document.h"
#include "report_plots.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

namespace loadpanel::report {

namespace {

// Twice the width the page shows them at, so they stay sharp when zoomed or printed.
const QSize kImageSize(1800, 1000);
constexpr int kPdfDpi = 300;

QString DataUri(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Plots are flat colour: light compression is small enough and several times faster.
    image.save(&buffer, "PNG", 80);
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// A file that did not exist, never through a link (O_EXCL).
bool OpenNew(QFile& file, QString& error) {
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        error = file.errorString();
        return false;
    }
    return true;
}

QString Finish(QFile& file) {
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        return file.errorString();
    }
    file.close();
    return {};
}

} // namespace

QString WriteHtmlReport(const QString& path, const capacity::Summary& summary,
                        const std::vector<protocol::Measurement>& readings) {
    const QString page =
        ReportPageHtml(summary, DataUri(ReportPlotImage(ReportPlot::kVoltageCapacity, kImageSize, summary, readings)),
                       DataUri(ReportPlotImage(ReportPlot::kTimeSeries, kImageSize, summary, readings)));
    QFile file(path);
    QString error;
    if (!OpenNew(file, error)) {
        return error;
    }
    if (file.write(page.toUtf8()) < 0) {
        return file.errorString();
    }
    return Finish(file);
}

QString WritePdfReport(const QString& path, const capacity::Summary& summary,
                       const std::vector<protocol::Measurement>& readings) {
    QFile file(path);
    QString error;
    if (!OpenNew(file, error)) {
        return error;
    }
    {
        QPdfWriter writer(&file);
        writer.setResolution(kPdfDpi);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                         QPageLayout::Millimeter));
        writer.setTitle(ReportTitle(summary));
        writer.setCreator(QStringLiteral("loadpanel"));
        QPainter painter;
        if (!painter.begin(&writer)) {
            return QStringLiteral("the PDF could not be started");
        }
        const QRectF page(QPointF(0, 0), QSizeF(writer.width(), writer.height()));

        QTextDocument document;
        document.documentLayout()->setPaintDevice(&writer);
        QFont font = document.defaultFont();
        font.setPointSizeF(10.5);
        document.setDefaultFont(font);
        document.setPageSize(page.size());
        document.setHtml(SummaryHtml(summary));
        document.drawContents(&painter, page);

        writer.newPage();
        const double half = page.height() / 2;
        PaintReportPlot(painter, QRectF(page.left(), page.top(), page.width(), half * 0.95),
                        ReportPlot::kVoltageCapacity, summary, readings);
        PaintReportPlot(painter, QRectF(page.left(), page.top() + half, page.width(), half * 0.95),
                        ReportPlot::kTimeSeries, summary, readings);
        painter.end();
    }
    return Finish(file);
}

QString WriteReportFiles(const capacity::CapacityFiles& files, const capacity::Summary& summary,
                         const std::vector<protocol::Measurement>& readings) {
    const QString html = WriteHtmlReport(QString::fromStdString(files.html), summary, readings);
    const QString pdf = WritePdfReport(QString::fromStdString(files.pdf), summary, readings);
    return html.isEmpty() ? pdf : html;
}

} // namespace loadpanel::report
