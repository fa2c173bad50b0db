/*
 * Builds answers and turns them into HTTP/1.1 bytes. An error goes through ErrorAnswer into
 * JsonAnswer, which leaves the type at its JSON default; AnswerBytes then writes the status line,
 * fixed headers, the answer's own headers and the body. Nothing here touches a socket, so sending
 * and closing are the caller's.
 */
#include "http_answer.h"

#include <nlohmann/json.hpp>

namespace loadpanel::web {

namespace {

const char* Reason(int status) {
    switch (status) {
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    // A status missing above still gives a well-formed status line, but with this phrase, so a new
    // status needs its own case.
    default:
        return "Unknown";
    }
}

} // namespace

HttpAnswer ErrorAnswer(int status, const std::string& why, const std::string& field) {
    nlohmann::ordered_json body{{"error", why}};
    if (!field.empty()) {
        body["field"] = field;
    }
    // By default dump throws on invalid UTF-8; `replace` puts U+FFFD there instead, so a bad byte
    // in `why` can't make the error answer itself fail.
    return JsonAnswer(status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

HttpAnswer JsonAnswer(int status, const std::string& json) {
    HttpAnswer answer;
    answer.status = status;
    answer.body = QByteArray::fromStdString(json);
    return answer;
}

QByteArray AnswerBytes(const HttpAnswer& answer, bool close) {
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + Reason(answer.status) + "\r\n";
    bytes += "Content-Type: " + answer.type + "\r\n";
    // Size in bytes, not characters: the client finds the end of the body, and so the next answer,
    // by this count.
    bytes += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    bytes += "Cache-Control: no-store\r\n"
             "X-Content-Type-Options: nosniff\r\n"
             "Referrer-Policy: no-referrer\r\n"
             "X-Frame-Options: DENY\r\n"
             "Content-Security-Policy: default-src 'self'; connect-src 'self'; img-src 'self' data:; "
             "style-src 'self' 'unsafe-inline'; frame-ancestors 'none'\r\n";
    // Added after the fixed headers, not in place of them: a name already written above is sent
    // twice. Values go out as given, so they must hold no CR or LF.
    for (const auto& [name, value] : answer.headers) {
        bytes += name + ": " + value + "\r\n";
    }
    if (close) {
        bytes += "Connection: close\r\n";
    }
    bytes += "\r\n";
    return bytes + answer.body;
}

} // namespace loadpanel::web
