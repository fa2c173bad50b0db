#pragma once
// Who may do what: reading is open only on loopback alone (and without --require-token); anything else, and every
// command, needs the token, and commands and the stream pass a same-origin check.

#include "http_request.h"

#include <QByteArray>
#include <QHostAddress>

namespace loadpanel::web {

struct AccessRules {
    bool readingOpen = false; // loopback alone, no --require-token
    QByteArray token;
    bool tls = false;
};

// Reading is open without the token only on a loopback address, and not with --require-token.
bool ReadingOpen(const QHostAddress& listening, bool requireToken);

enum class Access { Allowed, NoToken, CrossOrigin };

// The token a request carries: Authorization: Bearer, or the cookie loadpanel_token; "" when none.
QByteArray TokenOf(const HttpRequest& request);

// A command always needs the token; a command and the stream (`fromPage`) must come from the server's own page.
Access Check(const AccessRules& rules, const HttpRequest& request, bool command, bool fromPage);

constexpr const char* kCookieName = "loadpanel_token";

} // namespace loadpanel::web
