/*
 * Uses the guide's presence at its installed path both to recognise an installed copy and to
 * choose which guide's address to give.
 */
#include "install_layout.h"

#include <QDir>
#include <QFileInfo>

namespace loadpanel::app {

namespace {

QString InstalledGuide(const QString& applicationDir) {
    // cleanPath folds any ".." in the joined path by text alone, without looking at the disk.
    return QDir::cleanPath(QDir(applicationDir).filePath(QStringLiteral(LOADPANEL_INSTALLED_GUIDE)));
}

} // namespace

bool RunsFromInstall(const QString& applicationDir) {
    return QFileInfo(InstalledGuide(applicationDir)).isFile();
}

QUrl GuideAddress(const QString& applicationDir) {
    for (const QString& candidate : {InstalledGuide(applicationDir), QStringLiteral(LOADPANEL_SOURCE_GUIDE)}) {
        const QFileInfo file(candidate);
        if (file.isFile())
            return QUrl::fromLocalFile(file.canonicalFilePath());
    }
    return {};
}

} // namespace loadpanel::app
