#include "report_files.h"

#include "report_document.h"
#include "report_plots.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>
#include <QTextDocument>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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

// A report file is written under a temporary name beside its own and gets its name only once whole, so that a
// full disk, a failure or a kill leaves no part of one under the report's name.
bool OpenTemporary(QTemporaryFile& file, const QString& path, QString& error) {
    const QFileInfo info(path);
    file.setFileTemplate(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part-XXXXXX"));
    if (!file.open()) {
        error = file.errorString();
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    return true;
}

// Synced, then renamed to `path`, which must not exist (never over another file, never through a link).
QString Finish(QTemporaryFile& file, const QString& path) {
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        return file.errorString();
    }
    if (::fsync(file.handle()) != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    const QByteArray from = QFile::encodeName(file.fileName());
    const QByteArray to = QFile::encodeName(path);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    file.setAutoRemove(false); // it has its name now
    file.close();
    return {};
}

} // namespace

QString WriteHtmlReport(const QString& path, const capacity::Summary& summary,
                        const std::vector<protocol::Measurement>& readings) {
    const QString page =
        ReportPageHtml(summary, DataUri(ReportPlotImage(ReportPlot::kVoltageCapacity, kImageSize, summary, readings)),
                       DataUri(ReportPlotImage(ReportPlot::kTimeSeries, kImageSize, summary, readings)));
    QTemporaryFile file;
    QString error;
    if (!OpenTemporary(file, path, error)) {
        return error;
    }
    if (file.write(page.toUtf8()) < 0) {
        return file.errorString();
    }
    return Finish(file, path);
}

QString WritePdfReport(const QString& path, const capacity::Summary& summary,
                       const std::vector<protocol::Measurement>& readings) {
    QTemporaryFile file;
    QString error;
    if (!OpenTemporary(file, path, error)) {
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
    return Finish(file, path);
}

QString WriteReportFiles(const capacity::CapacityFiles& files, const capacity::Summary& summary,
                         const std::vector<protocol::Measurement>& readings) {
    QString problem;
    for (const auto& [path, write] : {std::pair{files.html, &WriteHtmlReport}, std::pair{files.pdf, &WritePdfReport}}) {
        const QString name = QString::fromStdString(path);
        // One there is whole: an earlier try wrote it before the other failed.
        if (QFileInfo(name).isFile()) {
            continue;
        }
        const QString failed = write(name, summary, readings);
        if (problem.isEmpty() && !failed.isEmpty()) {
            problem = QFileInfo(name).fileName() + QStringLiteral(": ") + failed;
        }
    }
    return problem;
}

} // namespace loadpanel::report
