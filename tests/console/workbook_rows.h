#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Rows of a workbook's first sheet as an independent reader (openpyxl) sees them, each cell as "n:<number>" or
// "s:<text>". Empty when the reader fails; the reason goes to the test log.
QList<QStringList> WorkbookRows(const QString& path);
