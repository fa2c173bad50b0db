/*
 * Tries the installed plugin folder and then the build folder, and returns the first factory
 * found. A reason is gathered for each failed try, but `error` is written only when both fail.
 */
#include "cells_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QPluginLoader>

namespace loadpanel::cellsview {

CellsFactory* LoadCellsFactory(QString& error) {
    const QStringList folders{QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/loadpanel"),
                              QStringLiteral(LOADPANEL_BUILD_PLUGIN_DIR)};
    QStringList reasons;
    for (const QString& folder : folders) {
        QPluginLoader loader(QDir(folder).filePath(QStringLiteral("libloadpanel_cells.so")));
        if (QObject* root = loader.instance()) { // stays loaded: the loader is never told to unload
            // The cast checks the interface id, so a library that loads but offers another
            // interface is passed over.
            if (auto* factory = qobject_cast<CellsFactory*>(root)) {
                return factory;
            }
            reasons << loader.fileName() + QStringLiteral(": not the cells plugin");
        } else {
            reasons << loader.errorString();
        }
    }
    error = reasons.join(QLatin1Char('\n'));
    return nullptr;
}

} // namespace loadpanel::cellsview
