/*
 * Lists bare file names, without the folder, sorted by name; a missing folder gives an empty list.
 */
#include "log_files.h"

#include <QDir>

QStringList Workbooks(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.xlsx")}, QDir::Files, QDir::Name);
}

QStringList Journals(const QString& folder) {
    QStringList journals = QDir(folder).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
    // The *.csv filter also matches run.data.csv, so those go here.
    journals.removeIf([](const QString& name) { return name.endsWith(QStringLiteral(".data.csv")); });
    return journals;
}
