#pragma once
// An answer to one request, and its bytes on the wire with the headers every answer carries.

#include <QByteArray>
#include <QList>
#include <QPair>

#include <string>

namespace loadpanel::web {

struct HttpAnswer {
    int status = 200;
    QByteArray type = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

// {"error": why, "field": field}; no field when it is empty.
HttpAnswer ErrorAnswer(int status, const std::string& why, const std::string& field = {});
HttpAnswer JsonAnswer(int status, const std::string& json);

// The status line, headers and body; `close` adds Connection: close.
QByteArray AnswerBytes(const HttpAnswer& answer, bool close);

} // namespace loadpanel::web
