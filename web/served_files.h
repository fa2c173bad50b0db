#pragma once
// The files the server answers with: the page's own (compiled in), the chart libraries from their Debian packages
// by a fixed table, and what kind each of a log's files is. No path from a request ever reaches the file system.

#include "http_answer.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace loadpanel::web {

// The Content-Type for a file's name.
QByteArray TypeOf(const QString& name);

// The file at `path` (a resource or one the server chose), 404 when it cannot be read.
HttpAnswer FileAnswer(const QString& path, const QByteArray& type);

// `/`, `/login`, `/page/NAME` (a file of web/page/) and the `/js/…` table; 404 for anything else.
HttpAnswer PageFile(const QByteArray& path);

// The kind of one of a log's files by its name's end ("workbook", "data", "report_pdf" …); "" for none of them.
std::string LogFileKind(const QString& name);

} // namespace loadpanel::web
