// The web view's pieces on their own: the strict request reader, who may read and act, and the token file.
#include "access.h"
#include "http_request.h"
#include "token_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace loadpanel::web {
namespace {

// One row of the reader's table: `name` labels a failure, and `status` stays 0 unless the kind is
// Refused.
struct ReadCase {
    const char* name;
    QByteArray bytes;
    ReadOutcome::Kind kind;
    int status;
};

// Each row's bytes go to ReadRequest once, so a refusal must come without any further input.
TEST(HttpRequestReader, TakesWholeRequestsAndRefusesWhatIsOutOfBounds) {
    // The declared 70000 is over kMaxBodyBytes (65536), and no body follows the blank line.
    const QByteArray big = "POST /api/set HTTP/1.1\r\nContent-Length: 70000\r\n\r\n";
    // The two oversized heads reach 431 by different paths: one has its blank line past 16384
    // bytes, the other has none at all. The two lengths are refused because 2 and 3 disagree,
    // although three body bytes are there.
    const ReadCase cases[] = {
        {"get", "GET /api/state?since=3 HTTP/1.1\r\nHost: x\r\n\r\n", ReadOutcome::Kind::Complete, 0},
        {"head not yet whole", "GET /api/state HTTP/1.1\r\nHost: x\r\n", ReadOutcome::Kind::NeedMore, 0},
        {"body not yet whole", "POST /api/on HTTP/1.1\r\nContent-Length: 5\r\n\r\n{}", ReadOutcome::Kind::NeedMore, 0},
        // Refused from its headers alone: the body is never waited for.
        {"body too large", big, ReadOutcome::Kind::Refused, 413},
        {"head too large", "GET / HTTP/1.1\r\nX: " + QByteArray(kMaxHeadBytes, 'a') + "\r\n\r\n",
         ReadOutcome::Kind::Refused, 431},
        {"endless head", "GET / HTTP/1.1\r\nX: " + QByteArray(kMaxHeadBytes + 10, 'a'), ReadOutcome::Kind::Refused,
         431},
        {"chunked", "POST /api/on HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", ReadOutcome::Kind::Refused, 411},
        {"two lengths", "POST /api/on HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}}",
         ReadOutcome::Kind::Refused, 400},
        {"signed length", "POST /api/on HTTP/1.1\r\nContent-Length: -1\r\n\r\n", ReadOutcome::Kind::Refused, 400},
        {"folded header", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", ReadOutcome::Kind::Refused, 400},
        {"space before colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", ReadOutcome::Kind::Refused, 400},
        {"bare LF", "GET / HTTP/1.1\nHost: x\r\n\r\n", ReadOutcome::Kind::Refused, 400},
        {"no slash", "GET api HTTP/1.1\r\n\r\n", ReadOutcome::Kind::Refused, 400},
        {"HTTP/2", "GET / HTTP/2.0\r\n\r\n", ReadOutcome::Kind::Refused, 505},
    };
    for (const ReadCase& c : cases) {
        HttpRequest request;
        const ReadOutcome outcome = ReadRequest(c.bytes, request);
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        EXPECT_EQ(outcome.status, c.status) << c.name;
    }
}

TEST(HttpRequestReader, SplitsPathQueryHeadersAndBody) {
    // Two requests back to back, as from a client that doesn't wait for answers. Content-Length 2
    // covers just {}, so the second request must stay out of the body.
    const QByteArray bytes = "POST /api/modules/2/set?x=a%20b HTTP/1.1\r\nHost: h:1\r\nContent-Length: 2\r\n"
                             "Cookie: a=1; loadpanel_token=abc\r\n\r\n{}GET / HTTP/1.1\r\n\r\n";
    HttpRequest request;
    const ReadOutcome outcome = ReadRequest(bytes, request);
    ASSERT_EQ(outcome.kind, ReadOutcome::Kind::Complete);
    EXPECT_EQ(bytes.mid(outcome.used), "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/modules/2/set");
    QByteArray x;
    ASSERT_TRUE(request.Query("x", x));
    EXPECT_EQ(x, "a b");
    EXPECT_EQ(request.Header("host"), "h:1");
    EXPECT_EQ(request.body, "{}");
    // There is no Authorization header, so TokenOf falls through to the cookies, splits them at
    // ';' and skips a=1.
    EXPECT_EQ(TokenOf(request), "abc");
}

TEST(Access, ReadingIsOpenOnlyOnLoopbackAlone) {
    const struct {
        const char* address;
        bool requireToken;
        bool open;
    } cases[] = {
        {"127.0.0.1", false, true}, {"::1", false, true},      {"127.0.0.1", true, false},
        {"0.0.0.0", false, false},  {"::", false, false},      {"192.168.1.20", false, false},
        {"10.0.0.1", false, false}, {"fe80::1", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadingOpen(QHostAddress(QString::fromLatin1(c.address)), c.requireToken), c.open) << c.address;
    }
}

// Builds a POST without going through ReadRequest, so header names must be given in lower case
// already: Header compares them exactly.
HttpRequest Request(QList<QPair<QByteArray, QByteArray>> headers) {
    HttpRequest request;
    request.method = "POST";
    request.path = "/api/on";
    request.headers = std::move(headers);
    return request;
}

// Check tests the token before the origin, so a row expecting CrossOrigin must carry a valid
// token; without one it would end as NoToken and never reach SameOrigin.
TEST(Access, CommandsNeedTheTokenAndTheirOwnOrigin) {
    AccessRules rules;
    rules.readingOpen = true;
    rules.token = QByteArray(64, 'a');
    const QByteArray cookie = "loadpanel_token=" + rules.token;
    const QByteArray bearer = "Bearer " + rules.token;
    const struct {
        const char* name;
        QList<QPair<QByteArray, QByteArray>> headers;
        Access command;
    } cases[] = {
        {"nothing", {{"host", "h:1"}}, Access::NoToken},
        {"wrong token", {{"host", "h:1"}, {"authorization", "Bearer " + QByteArray(64, 'b')}}, Access::NoToken},
        {"short token", {{"host", "h:1"}, {"authorization", "Bearer aaa"}}, Access::NoToken},
        {"script", {{"host", "h:1"}, {"authorization", bearer}}, Access::Allowed},
        {"own page", {{"host", "h:1"}, {"origin", "http://h:1"}, {"cookie", cookie}}, Access::Allowed},
        {"other site", {{"host", "h:1"}, {"origin", "http://evil"}, {"cookie", cookie}}, Access::CrossOrigin},
        {"other port", {{"host", "h:1"}, {"origin", "http://h:2"}, {"cookie", cookie}}, Access::CrossOrigin},
        // Behind a proxy that ends TLS the page is https:// on the same host.
        {"https origin on http", {{"host", "h:1"}, {"origin", "https://h:1"}, {"cookie", cookie}}, Access::Allowed},
        {"other host over https",
         {{"host", "h:1"}, {"origin", "https://h:1.evil"}, {"cookie", cookie}},
         Access::CrossOrigin},
        {"cross-site fetch",
         {{"host", "h:1"}, {"origin", "http://h:1"}, {"sec-fetch-site", "cross-site"}, {"cookie", cookie}},
         Access::CrossOrigin},
        {"cookie without origin", {{"host", "h:1"}, {"cookie", cookie}}, Access::CrossOrigin},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Check(rules, Request(c.headers), true, false), c.command) << c.name;
        // Reading on loopback needs nothing.
        EXPECT_EQ(Check(rules, Request(c.headers), false, false), Access::Allowed) << c.name;
    }
    // With reading closed the token is needed even to read, yet the origin is not checked: these
    // calls are neither a command nor `fromPage`, so the cookie passes without an Origin header.
    rules.readingOpen = false;
    EXPECT_EQ(Check(rules, Request({{"host", "h:1"}}), false, false), Access::NoToken);
    EXPECT_EQ(Check(rules, Request({{"host", "h:1"}, {"cookie", cookie}}), false, false), Access::Allowed);
}

// The steps share one file and depend on their order: made, read back, renewed, read back again,
// then opened to others.
TEST(TokenFile, MadeOnceOnlyForTheUserAndRenewedOnRequest) {
    QTemporaryDir home;
    // Neither state nor loadpanel exists yet in the temporary folder, so LoadToken has to make the
    // folders as well.
    const QString path = home.path() + QStringLiteral("/state/loadpanel/token");
    const TokenFile first = LoadToken(path, false);
    ASSERT_TRUE(first.problem.isEmpty()) << first.problem.toStdString();
    EXPECT_TRUE(first.made);
    EXPECT_EQ(first.token.size(), 64);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The mask drops the file type bits that st_mode also carries; 0600 is read and write for the
    // owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(home.path() + QStringLiteral("/state/loadpanel")).constData(), &status), 0);
    // A folder needs the execute bit to be entered, hence 0700 and not 0600.
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    const TokenFile again = LoadToken(path, false);
    EXPECT_FALSE(again.made);
    EXPECT_EQ(again.token, first.token);
    const TokenFile renewed = LoadToken(path, true);
    EXPECT_TRUE(renewed.made);
    EXPECT_NE(renewed.token, first.token);
    // Read from disk once more: the renewed token must have replaced the old one in the file, not
    // just in the result.
    EXPECT_EQ(LoadToken(path, false).token, renewed.token);

    // A token others can read is no secret: refused, not used.
    ::chmod(QFile::encodeName(path).constData(), 0644);
    // Only the mode has changed since the last successful load, so the refusal must come from the
    // permissions.
    const TokenFile open = LoadToken(path, false);
    EXPECT_TRUE(open.token.isEmpty());
    EXPECT_FALSE(open.problem.isEmpty());
}

} // namespace
} // namespace loadpanel::web
