/*
 * Parses one request from the start of a buffer and consumes nothing. ReadRequest keeps no state:
 * after NeedMore the caller comes back with the same bytes plus new ones, and parsing starts over.
 * The head is checked line by line, then the headers settle the body's length before any body is
 * taken. The accessors rely on the lower-case names stored here.
 */
#include "http_request.h"

#include <QUrl>

namespace loadpanel::web {

namespace {

ReadOutcome Refuse(int status, const char* why) {
    ReadOutcome outcome;
    outcome.kind = ReadOutcome::Kind::Refused;
    outcome.status = status;
    outcome.why = why;
    return outcome;
}

bool TokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool Token(QByteArrayView text) {
    if (text.isEmpty()) {
        return false;
    }
    for (char c : text) {
        if (!TokenChar(c)) {
            return false;
        }
    }
    return true;
}

// Visible ASCII, spaces and tabs, and bytes above 127 (a header may carry UTF-8): no control characters.
bool FieldValue(QByteArrayView text) {
    for (char c : text) {
        // char may be signed: without the cast a UTF-8 byte such as 0xC3 would be negative and
        // fall below 0x20.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f) {
            return false;
        }
    }
    return true;
}

// '+' is replaced before decoding, so an encoded plus survives: a+b%2Bc becomes "a b+c".
QByteArray Decoded(const QByteArray& text) {
    return QByteArray::fromPercentEncoding(QByteArray(text).replace('+', ' '));
}

} // namespace

QByteArray HttpRequest::Header(const QByteArray& lowerName) const {
    for (const auto& [name, value] : headers) {
        if (name == lowerName) {
            return value;
        }
    }
    return {};
}

bool HttpRequest::Has(const QByteArray& lowerName) const {
    for (const auto& header : headers) {
        if (header.first == lowerName) {
            return true;
        }
    }
    return false;
}

// Splits before decoding, so an encoded & or = stays part of its name or value. The first match
// wins; x without = is found with an empty value, and `value` is untouched when the name is
// absent.
bool HttpRequest::Query(const QByteArray& name, QByteArray& value) const {
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        if (Decoded(pair.left(equals < 0 ? pair.size() : equals)) == name) {
            value = equals < 0 ? QByteArray() : Decoded(pair.mid(equals + 1));
            return true;
        }
    }
    return false;
}

bool HttpRequest::WantsWebSocket() const {
    return Header("upgrade").toLower() == "websocket" && Header("connection").toLower().contains("upgrade");
}

ReadOutcome ReadRequest(const QByteArray& bytes, HttpRequest& request) {
    const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // Without a blank line, up to 16384 bytes wait for more; one byte beyond is refused, since
        // the head could no longer fit.
        return bytes.size() > kMaxHeadBytes ? Refuse(431, "the request's headers are too large") : ReadOutcome{};
    }
    if (headEnd + 4 > kMaxHeadBytes) {
        return Refuse(431, "the request's headers are too large");
    }
    // Keeps the last line's CRLF, so each line still ends in CR after the split and one empty
    // piece is left at the end, which the header loop stops short of.
    const QList<QByteArray> lines = bytes.left(headEnd + 2).split('\n');
    HttpRequest read;
    {
        QByteArray line = lines.front();
        if (!line.endsWith('\r')) {
            return Refuse(400, "malformed request line");
        }
        line.chop(1);
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 3 || !Token(parts[0]) || !parts[1].startsWith('/')) {
            return Refuse(400, "malformed request line");
        }
        if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") {
            return Refuse(505, "only HTTP/1.1 is served");
        }
        read.method = parts[0];
        const QByteArray& target = parts[1];
        for (char c : target) {
            if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
                return Refuse(400, "malformed request target");
            }
        }
        const qsizetype question = target.indexOf('?');
        read.path = QByteArray::fromPercentEncoding(target.left(question < 0 ? target.size() : question));
        read.query = question < 0 ? QByteArray() : target.mid(question + 1);
    }
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (!line.endsWith('\r')) {
            return Refuse(400, "malformed header line");
        }
        line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // No folded lines, no space before the colon.
        if (colon <= 0 || !Token(QByteArrayView(line).first(colon)) || !FieldValue(line)) {
            return Refuse(400, "malformed header line");
        }
        read.headers.append({line.left(colon).toLower(), line.mid(colon + 1).trimmed()});
    }
    // Chunked bodies are not decoded, so the body's end would be unknown; refused even beside a
    // Content-Length.
    if (read.Has("transfer-encoding")) {
        return Refuse(411, "a body needs Content-Length");
    }
    qsizetype length = 0;
    bool lengthSeen = false;
    for (const auto& [name, value] : read.headers) {
        if (name != "content-length") {
            continue;
        }
        // At most 12 digits, so toLongLong can't overflow; a sign or an inner space fails the
        // digit test.
        bool ok = !value.isEmpty() && value.size() <= 12;
        for (char c : value) {
            ok = ok && c >= '0' && c <= '9';
        }
        const qsizetype given = ok ? value.toLongLong() : -1;
        // Repeats are accepted when equal: 2 and 2 pass, while 2 and 3 would leave the body's end
        // ambiguous.
        if (given < 0 || (lengthSeen && given != length)) {
            return Refuse(400, "malformed Content-Length");
        }
        length = given;
        lengthSeen = true;
    }
    if (length > kMaxBodyBytes) {
        return Refuse(413, "the request's body is too large");
    }
    const qsizetype bodyStart = headEnd + 4;
    if (bytes.size() - bodyStart < length) {
        return ReadOutcome{};
    }
    read.body = bytes.mid(bodyStart, length);
    // The caller's request is written only here, so NeedMore and Refused leave it as it was.
    request = std::move(read);
    ReadOutcome outcome;
    outcome.kind = ReadOutcome::Kind::Complete;
    // For GET / HTTP/1.1 with no headers, headEnd is 14 and bodyStart 18, so 18 bytes are used and
    // later ones belong to the next request.
    outcome.used = bodyStart + length;
    return outcome;
}

} // namespace loadpanel::web
