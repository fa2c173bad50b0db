#include "export_file.h"

#include "fs_sync.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace loadpanel::chart {

QString WriteExport(const QString& path, const QByteArray& bytes) {
    const QByteArray target = QFile::encodeName(path);
    QByteArray part = target + ".XXXXXX";
    const int fd = ::mkstemp(part.data()); // O_CREAT | O_EXCL, in the target's folder
    if (fd < 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    const char* data = bytes.constData();
    auto left = static_cast<std::size_t>(bytes.size());
    bool ok = ::fchmod(fd, 0644) == 0;
    while (ok && left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        ok = written > 0;
        if (ok) {
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    QString error = ok ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    if (error.isEmpty()) {
        error = QString::fromStdString(log::CommitFile(part.toStdString(), target.toStdString(), true));
    }
    if (!error.isEmpty()) {
        ::unlink(part.constData());
    }
    return error;
}

QByteArray WithoutBreakLines(const QByteArray& svg) {
    const QRegularExpression brokenLine(QStringLiteral("<polyline[^>]*\\bnan\\b[^>]*/>\\s*"));
    QString text = QString::fromUtf8(svg);
    text.remove(brokenLine);
    return text.toUtf8();
}

} // namespace loadpanel::chart
