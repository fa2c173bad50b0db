/*
 * Picks the first guide that exists as a file, trying the installed path before the source tree's.
 */
#include "guide_location.h"

#include <QDir>
#include <QFileInfo>

QUrl GuideAddress(const QString& applicationDir) {
    const QString candidates[] = {
        QDir(applicationDir).filePath(QStringLiteral(LOADPANEL_INSTALLED_GUIDE)),
        QStringLiteral(LOADPANEL_SOURCE_GUIDE),
    };
    for (const QString& candidate : candidates) {
        const QFileInfo file(candidate);
        // canonicalFilePath is empty for a missing file, so existence is checked first.
        if (file.isFile())
            return QUrl::fromLocalFile(file.canonicalFilePath());
    }
    return {};
}
