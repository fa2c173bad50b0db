#include "report_files.h"

#include "report_document.h"
#include "report_pages.h"

#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace loadpanel::report {

namespace {

constexpr int kPdfDpi = 300;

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
    const QString page = HtmlReport(summary, readings);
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
        PaintPdfPages(writer, painter, summary, readings);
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
