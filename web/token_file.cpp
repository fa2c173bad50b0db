/*
 * Keeps one access token in a file of its own. LoadToken prepares the folder, then either takes
 * the token already there or makes a new one and hands it to Write. Write puts it in place by a
 * rename, so a reader finds the old file or the whole new one. A failure comes back as text in
 * `problem`, with the token left empty. SameToken compares two tokens.
 */
#include "token_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace loadpanel::web {

namespace {

QString Errno() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray NewToken() {
    QByteArray bytes(32, Qt::Uninitialized);
    // The array starts uninitialized and is filled as 8 words of 32 bits, so its size must stay a
    // multiple of 4 or the last bytes would never be set.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes.toHex();
}

bool Write(const QString& path, const QByteArray& token, QString& problem) {
    const QByteArray name = QFile::encodeName(path);
    // The temporary file sits beside the final one because a rename replaces a file in one step
    // only within a file system. A leftover from an interrupted run goes first, since O_EXCL
    // refuses a name that exists.
    const QByteArray temporary = name + ".new";
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        problem = QStringLiteral("cannot write %1: %2").arg(path, Errno());
        return false;
    }
    const QByteArray text = token + '\n';
    const bool written =
        ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.constData(), name.constData()) != 0) {
        problem = QStringLiteral("cannot write %1: %2").arg(path, Errno());
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

} // namespace

QString DefaultTokenPath() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/loadpanel/token");
}

TokenFile LoadToken(const QString& path, bool renew) {
    TokenFile file;
    file.path = path;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        file.problem = QStringLiteral("cannot make the folder %1").arg(folder);
        return file;
    }
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    // lstat looks at the name itself, so a symbolic link fails the regular-file test below instead
    // of being followed.
    if (!renew && ::lstat(name.constData(), &status) == 0) {
        if (!S_ISREG(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 077) != 0) {
            file.problem = QStringLiteral("%1 may be read by others (or is not your file): remove it, or run with "
                                          "--new-token")
                               .arg(path);
            return file;
        }
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            file.problem = QStringLiteral("cannot read %1: %2").arg(path, in.errorString());
            return file;
        }
        const QByteArray token = in.read(256).trimmed();
        // A shorter text, such as that of an empty file, falls through and is replaced; a token
        // made here has 64 characters.
        if (token.size() >= 32) {
            file.token = token;
            return file;
        }
    }
    const QByteArray token = NewToken();
    if (Write(path, token, file.problem)) {
        file.token = token;
        file.made = true;
    }
    return file;
}

bool SameToken(const QByteArray& a, const QByteArray& b) {
    // Two empty texts count as different, so a missing token is matched by nothing.
    if (a.size() != b.size() || a.isEmpty()) {
        return false;
    }
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

} // namespace loadpanel::web
