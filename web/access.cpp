#include "access.h"

#include "token_file.h"

#include <cstring>

namespace loadpanel::web {

namespace {

bool SameOrigin(const AccessRules& rules, const HttpRequest& request, bool command) {
    const QByteArray site = request.Header("sec-fetch-site");
    if (!site.isEmpty() && site != "same-origin" && site != "none") {
        return false;
    }
    if (request.Has("origin")) {
        const QByteArray origin = request.Header("origin");
        const QByteArray host = request.Header("host");
        // Plain HTTP may be the far side of a reverse proxy that ends TLS: its page's origin is https:// there.
        return !host.isEmpty() && (origin == "https://" + host || (!rules.tls && origin == "http://" + host));
    }
    // A browser always sends Origin with a POST and a WebSocket; a cookie alone without one is not trusted with a
    // command. A script sends its bearer header and no Origin.
    return !command || request.Header("authorization").startsWith("Bearer ");
}

} // namespace

bool ReadingOpen(const QHostAddress& listening, bool requireToken) {
    return !requireToken && listening.isLoopback();
}

QByteArray TokenOf(const HttpRequest& request) {
    const QByteArray authorization = request.Header("authorization");
    if (authorization.startsWith("Bearer ")) {
        return authorization.mid(7).trimmed();
    }
    for (const auto& [name, value] : request.headers) {
        if (name != "cookie") {
            continue;
        }
        for (const QByteArray& cookie : value.split(';')) {
            const QByteArray pair = cookie.trimmed();
            if (pair.startsWith(QByteArray(kCookieName) + '=')) {
                return pair.mid(qsizetype(std::strlen(kCookieName)) + 1);
            }
        }
    }
    return {};
}

Access Check(const AccessRules& rules, const HttpRequest& request, bool command, bool fromPage) {
    if ((command || !rules.readingOpen) && !SameToken(TokenOf(request), rules.token)) {
        return Access::NoToken;
    }
    if ((command || fromPage) && !SameOrigin(rules, request, command)) {
        return Access::CrossOrigin;
    }
    return Access::Allowed;
}

} // namespace loadpanel::web
