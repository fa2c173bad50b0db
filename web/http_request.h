#pragma once
// One HTTP/1.1 request read strictly from a connection's bytes: a bounded head, a body only with Content-Length
// and bounded too, so that nothing a client sends makes the server hold more than a request's limits.

#include <QByteArray>
#include <QList>
#include <QPair>

namespace loadpanel::web {

constexpr qsizetype kMaxHeadBytes = 16 * 1024;
constexpr qsizetype kMaxBodyBytes = 64 * 1024;

struct HttpRequest {
    QByteArray method;
    QByteArray path;                              // percent-decoded, without the query
    QByteArray query;                             // as sent, after '?'
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;

    // The header's value; "" when absent.
    QByteArray Header(const QByteArray& lowerName) const;
    bool Has(const QByteArray& lowerName) const;
    // The query parameter's decoded value; nothing when absent.
    bool Query(const QByteArray& name, QByteArray& value) const;
    bool WantsWebSocket() const;
};

struct ReadOutcome {
    enum class Kind { NeedMore, Complete, Refused };
    Kind kind = Kind::NeedMore;
    int status = 0;       // Refused: 400, 411, 413, 431, 501, 505
    const char* why = ""; // Refused: for the answer's "error"
    qsizetype used = 0;   // Complete: bytes the request took from the buffer
};

// Reads the request at the start of `bytes`. A refusal is final: the connection answers it and closes.
ReadOutcome ReadRequest(const QByteArray& bytes, HttpRequest& request);

} // namespace loadpanel::web
