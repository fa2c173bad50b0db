#pragma once

#include <QString>
#include <QStringList>

// The workbooks in a folder, by name.
QStringList Workbooks(const QString& folder);

// The journals in a folder, by name: its .csv files but the data files (.data.csv), which are kept.
QStringList Journals(const QString& folder);
