/*
 * Saves an exported picture and works out its file name. The bytes go to a temporary file in the
 * target's own folder, because a rename replaces a file in one step only within a file system. An
 * error at any step skips those after it, removes the temporary file and comes back as text.
 */
#include "export_file.h"

#include "fs_sync.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace loadpanel::chart {

QString WriteExport(const QString& path, const QByteArray& bytes) {
    const QByteArray target = QFile::encodeName(path);
    // mkstemp writes the real name over the six X, so part is the name to rename or unlink
    // afterwards.
    QByteArray part = target + ".XXXXXX";
    const int fd = ::mkstemp(part.data()); // O_CREAT | O_EXCL, in the target's folder
    if (fd < 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    const char* data = bytes.constData();
    auto left = static_cast<std::size_t>(bytes.size());
    // mkstemp leaves the file to its owner alone; 0644 lets others read the picture too.
    bool ok = ::fchmod(fd, 0644) == 0;
    while (ok && left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
        ok = written > 0;
        if (ok) {
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    ok = ok && ::fsync(fd) == 0;
    // errno is read before close, which may overwrite it.
    QString error = ok ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    // The operator chose to replace what is there (the file dialog asked), so this rename may replace.
    if (error.isEmpty() && std::rename(part.constData(), target.constData()) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (error.isEmpty()) {
        // The new name is an entry in the folder, which the fsync of the file does not cover.
        log::SyncParentFolder(target.toStdString());
    }
    if (!error.isEmpty()) {
        ::unlink(part.constData());
    }
    return error;
}

QString WithExtension(const QString& path, const QString& extension) {
    if (path.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive)) {
        return path;
    }
    return path + QLatin1Char('.') + extension;
}

QString SuggestedExportPath(const QString& folder, const QString& logName, const QString& view,
                            const QString& extension) {
    QString base = logName.trimmed();
    if (base.endsWith(QStringLiteral(".data.csv"), Qt::CaseInsensitive)) {
        // Nine characters are ".data.csv", so "cell_A.data.csv" gives "cell_A".
        base.chop(9);
    }
    base.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]")), QStringLiteral("_"));
    const QString name = (base.isEmpty() ? view : base + QLatin1Char('_') + view) + QLatin1Char('.') + extension;
    return QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(name);
}

QByteArray WithoutBreakLines(const QByteArray& svg) {
    // [^>]* keeps a match inside one tag.
    const QRegularExpression brokenLine(QStringLiteral("<polyline[^>]*\\bnan\\b[^>]*/>\\s*"));
    QString text = QString::fromUtf8(svg);
    text.remove(brokenLine);
    return text.toUtf8();
}

} // namespace loadpanel::chart
