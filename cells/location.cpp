/*
 * Turns the text that names a cell library into a Location, either a file name or the parts of a
 * PostgreSQL address, and turns a Location back into text. Parsing opens nothing: it splits and
 * checks the text, and the first check to fail sets `error` and returns nothing. Options are held
 * to a fixed list and a character check, since their values end up in a connection string.
 */
#include "location.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace loadpanel::cells {

namespace {

// The libpq options an address may carry; each value goes into the connection string, so no separators in it.
constexpr const char* kPassedOptions[] = {"sslmode",          "sslrootcert", "sslcert",
                                          "sslkey",           "sslcrl",      "connect_timeout",
                                          "application_name", "passfile",    "target_session_attrs"};

bool SafeOptionValue(const std::string& value) {
    // The unsigned char keeps UTF-8 bytes above 127 from comparing as negative and being refused
    // as control characters.
    return !value.empty() && std::none_of(value.begin(), value.end(), [](unsigned char c) {
        return c <= ' ' || c == ';' || c == '\'' || c == '\\' || c == '=';
    });
}

} // namespace

// Only builds the path; the loadpanel folder may not exist yet.
std::string DefaultLibraryFile() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(folder).filePath(QStringLiteral("loadpanel/cells.sqlite")).toStdString();
}

std::optional<Location> ParseLocation(const std::string& text, const std::string& passwordFile, std::string& error) {
    Location location;
    location.passwordFile = passwordFile;
    // rfind at position 0 is a prefix test; text with neither prefix is taken whole as a file
    // name.
    if (text.rfind("postgresql://", 0) != 0 && text.rfind("postgres://", 0) != 0) {
        if (text.empty()) {
            error = "the library's file name is empty";
            return std::nullopt;
        }
        location.file = text;
        return location;
    }
    location.postgres = true;
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        error = "not a postgresql://user@host/database address";
        return std::nullopt;
    }
    if (!url.password().isEmpty()) {
        error = "the address holds a password; put it in a file (--password-file FILE or PGPASSFILE) instead";
        return std::nullopt;
    }
    location.user = url.userName().toStdString();
    location.host = url.host().toStdString();
    location.port = url.port(5432);
    // Drops the path's leading slash: "/bench" gives "bench", while "/a/b" gives "a/b" and is
    // refused below.
    location.database = url.path().mid(1).toStdString();
    if (location.database.empty() || location.database.find('/') != std::string::npos) {
        error = "the address names no database (postgresql://user@host/database)";
        return std::nullopt;
    }
    // Decoded before the checks, so a ';' written as %3B is still caught. A repeated key is kept
    // each time, in order.
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        const std::string k = key.toStdString();
        const std::string v = value.toStdString();
        if (std::find(std::begin(kPassedOptions), std::end(kPassedOptions), k) == std::end(kPassedOptions)) {
            error = "the address's option '" + k + "' is not one loadctl passes on";
            return std::nullopt;
        }
        if (!SafeOptionValue(v)) {
            error = "the address's option '" + k + "' has no value or holds spaces, quotes or ';'";
            return std::nullopt;
        }
        location.options.emplace_back(k, v);
    }
    return location;
}

std::string LocationText(const Location& location) {
    if (!location.postgres) {
        return location.file;
    }
    std::string text = "postgresql://";
    if (!location.user.empty()) {
        text += location.user + "@";
    }
    text += location.host + ":" + std::to_string(location.port) + "/" + location.database;
    return text;
}

} // namespace loadpanel::cells
