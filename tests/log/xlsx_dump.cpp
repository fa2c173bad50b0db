/*
 * Runs a Python script on a workbook and turns the JSON it prints into an XlsxDump, reporting a
 * failed run as a test failure.
 */
#include "xlsx_dump.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

XlsxDump DumpXlsx(const std::string& path, int head, int tail) {
    QStringList arguments{QStringLiteral(DUMP_XLSX_SCRIPT), QString::fromStdString(path)};
    // A negative head sends no row arguments at all, which asks for the whole sheet; tail is then
    // ignored.
    if (head >= 0) {
        arguments << QString::number(head) << QString::number(tail);
    }
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"), arguments);
    const bool finished = reader.waitForFinished(120000);
    const QByteArray output = reader.readAllStandardOutput();
    XlsxDump dump;
    // ADD_FAILURE does not end the test. The caller gets an empty dump with maxRow 0, so it should
    // assert on the size before indexing rows.
    if (!finished || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) {
        ADD_FAILURE() << "openpyxl could not read " << path << ": " << reader.readAllStandardError().toStdString();
        return dump;
    }
    const QJsonObject root = QJsonDocument::fromJson(output).object();
    for (const QJsonValue& sheet : root.value("sheets").toArray()) {
        dump.sheets.push_back(sheet.toString().toStdString());
    }
    dump.maxRow = root.value("max_row").toInt();
    for (const QJsonValue& row : root.value("rows").toArray()) {
        std::vector<std::string> cells;
        for (const QJsonValue& cell : row.toArray()) {
            cells.push_back(cell.toString().toStdString());
        }
        dump.rows.push_back(std::move(cells));
    }
    return dump;
}
