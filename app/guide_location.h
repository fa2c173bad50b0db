#pragma once

#include <QString>
#include <QUrl>

// Where the user guide is: beside an installed program (<prefix>/share/doc/loadpanel/guide.md, found from the
// executable's folder), else in the source tree the program was built from. Returns an empty URL when
// neither exists.
QUrl GuideAddress(const QString& applicationDir);
