#include "report_files.h"

#include "report_document.h"
#include "report_pages.h"

#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

namespace loadpanel::report {

namespace {

constexpr int kPdfDpi = 300;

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
    const QString page = HtmlReport(summary, readings);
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
        PaintPdfPages(writer, painter, summary, readings);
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
