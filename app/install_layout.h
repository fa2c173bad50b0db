#pragma once

#include <QString>
#include <QUrl>

namespace loadpanel::app {

// An installed program is recognised by its guide: <prefix>/bin/loadpanel finds
// <prefix>/share/doc/loadpanel/guide.md beside it.
bool RunsFromInstall(const QString& applicationDir);

// Where the user guide is: the installed one, else the one in the source tree the program was built from.
// Empty when neither exists.
QUrl GuideAddress(const QString& applicationDir);

} // namespace loadpanel::app
