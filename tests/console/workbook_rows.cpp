/*
 * Turns a workbook into lists of cell strings by running a Python script on it as a child process
 * and parsing the JSON object that the script prints.
 */
#include "workbook_rows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

QList<QStringList> WorkbookRows(const QString& path) {
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(DUMP_XLSX_SCRIPT), path});
    // Three ways to fail: no end within 60 seconds, a crash, or a nonzero exit code.
    if (!reader.waitForFinished(60000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) {
        qWarning("reader failed: %s", reader.readAllStandardError().constData());
        return {};
    }
    QList<QStringList> rows;
    const QJsonArray listed = QJsonDocument::fromJson(reader.readAllStandardOutput()).object()["rows"].toArray();
    for (const QJsonValue& row : listed) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray()) {
            cells << cell.toString();
        }
        rows << cells;
    }
    return rows;
}
