/*
 * Turns a request path into a file's bytes and Content-Type, and sorts a log's files by kind.
 * PageFile maps the path to a compiled-in resource or a table entry and has FileAnswer read it; a
 * path that fits neither gets a 404. LogFileKind stands apart and looks at names only, opening
 * nothing.
 */
#include "served_files.h"

#include <QFile>
#include <QRegularExpression>

#include <utility>

namespace loadpanel::web {

namespace {

// The chart libraries, from their Debian packages: these names only, never a path from the request.
struct Library {
    // Compared with the whole request path, case included.
    const char* url;
    const char* file;
    const char* type;
};
constexpr Library kLibraries[] = {
    {"/js/chart.js", "/usr/share/javascript/chart.js/chart.min.js", "text/javascript"},
    {"/js/dygraph.js", "/usr/share/javascript/dygraphs/dygraph.js", "text/javascript"},
    {"/js/dygraph.css", "/usr/share/javascript/dygraphs/dygraph.css", "text/css"},
};

} // namespace

// Endings are matched with their case, so "A.PNG" falls through to the general binary type. ".js"
// does not catch "x.json", as only the very end counts.
QByteArray TypeOf(const QString& name) {
    if (name.endsWith(QLatin1String(".html"))) {
        return "text/html; charset=utf-8";
    }
    if (name.endsWith(QLatin1String(".js"))) {
        return "text/javascript; charset=utf-8";
    }
    if (name.endsWith(QLatin1String(".css"))) {
        return "text/css; charset=utf-8";
    }
    if (name.endsWith(QLatin1String(".json"))) {
        return "application/json";
    }
    if (name.endsWith(QLatin1String(".svg"))) {
        return "image/svg+xml";
    }
    if (name.endsWith(QLatin1String(".png"))) {
        return "image/png";
    }
    if (name.endsWith(QLatin1String(".xlsx"))) {
        return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    }
    if (name.endsWith(QLatin1String(".csv"))) {
        return "text/csv; charset=utf-8";
    }
    if (name.endsWith(QLatin1String(".pdf"))) {
        return "application/pdf";
    }
    return "application/octet-stream";
}

// Reads the whole file into memory. QFile opens ":/" resources and disk paths alike, so both kinds
// come through here.
HttpAnswer FileAnswer(const QString& path, const QByteArray& type) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return ErrorAnswer(404, "not found");
    }
    HttpAnswer answer;
    answer.type = type;
    answer.body = file.readAll();
    return answer;
}

HttpAnswer PageFile(const QByteArray& path) {
    if (path == "/login") {
        return FileAnswer(QStringLiteral(":/web/page/login.html"), TypeOf(QStringLiteral("login.html")));
    }
    if (path == "/") {
        return FileAnswer(QStringLiteral(":/web/page/index.html"), TypeOf(QStringLiteral("index.html")));
    }
    // One to 101 characters, no slash and no leading dot: "/page/app.js" gives
    // ":/web/page/app.js", while "/page/.x" does not match.
    static const QRegularExpression pageName(QStringLiteral("^/page/([A-Za-z0-9_-][A-Za-z0-9._-]{0,100})$"));
    if (const QRegularExpressionMatch match = pageName.match(QString::fromUtf8(path)); match.hasMatch()) {
        const QString name = match.captured(1);
        // The pattern allows dots after the first character, so a name like "a..b" gets this far;
        // it is turned down here and ends in the 404 below.
        if (!name.contains(QLatin1String(".."))) {
            return FileAnswer(QStringLiteral(":/web/page/") + name, TypeOf(name));
        }
    }
    for (const Library& library : kLibraries) {
        if (path == library.url) {
            return FileAnswer(QString::fromLatin1(library.file), library.type);
        }
    }
    return ErrorAnswer(404, "not found");
}

std::string LogFileKind(const QString& name) {
    // The first match wins, so ".data.csv" must stand before ".csv", or data files would be called
    // "journal". A plain ".json" matches nothing and gives an empty kind.
    static const std::pair<const char*, const char*> kinds[] = {
        {".data.csv", "data"},         {".summary.json", "summary"},
        {".test.json", "settings"},    {".report.html", "report_html"},
        {".report.pdf", "report_pdf"}, {".xlsx", "workbook"},
        {".csv", "journal"},
    };
    for (const auto& [end, kind] : kinds) {
        if (name.endsWith(QLatin1String(end))) {
            return kind;
        }
    }
    return {};
}

} // namespace loadpanel::web
