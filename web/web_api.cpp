/*
 * Answers HTTP requests about the served modules and feeds live messages to WebSocket clients.
 * Handle sends /api/ paths to Api, which checks access, works out the module and calls one method
 * per route; other paths get page files from Static. A stream client passes CheckUpgrade, then
 * Adopt, which gives it an entry in clients_. From there Broadcast pushes the session's signals to
 * it, while CatchUp notes which kept readings it missed and Pump resends them as it reads. Both
 * watch Unsent, and a client without an entry in clients_ is ignored everywhere.
 */
#include "web_api.h"

#include "control.h"
#include "program_file.h"
#include "reading_thinning.h"
#include "served_files.h"
#include "token_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

#include <nlohmann/json.hpp>

#include <algorithm>

#ifdef __linux__
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif
#include <set>

namespace loadpanel::web {

namespace {

using Json = nlohmann::ordered_json;

// Bounds both a plain page of readings and the `points` a caller may ask for. The refusal text for
// `points` spells the number out, so it has to change along with this.
constexpr std::size_t kMaxReadingsPerAnswer = 5000;
constexpr int kStreamSendQueue = 64 * 1024;
constexpr int kCatchUpRetryMs = 20;

// Bytes that are not valid UTF-8 become replacement characters; the library's default would throw
// while the answer is being built. The -1 keeps the text on one line.
std::string Dump(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Takes plain digits only, so "+5", "-1" and " 5" are refused. Twelve digits cannot overflow the
// conversion, and they also stay below 1 << 40, so for callers with that bound the length is what
// decides. `value` is written even when it turns out to be above `high`: after a false return it
// must not be used.
bool WholeNumber(const QByteArray& text, std::uint64_t high, std::uint64_t& value) {
    if (text.isEmpty() || text.size() > 12) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    value = text.toULongLong();
    return value <= high;
}

} // namespace

WebApi::WebApi(ServeSession& session, AccessRules rules, QObject* parent)
    : QObject(parent), session_(session), rules_(std::move(rules)) {
    // The data arrives as finished JSON text and is spliced in as it is, without being parsed
    // again. Only readings pass their address on to Broadcast; program steps and events pass -1,
    // so no catch-up holds them back.
    connect(&session_, &ServeSession::reading, this, [this](int address, qulonglong seq, const QByteArray& json) {
        Broadcast(R"({"kind":"reading","address":)" + QByteArray::number(address) + R"(,"seq":)" +
                      QByteArray::number(seq) + R"(,"data":)" + json + "}",
                  address);
    });
    connect(&session_, &ServeSession::programStep, this, [this](int address, const QByteArray& json) {
        Broadcast(R"({"kind":"program","address":)" + QByteArray::number(address) + R"(,"data":)" + json + "}", -1);
    });
    connect(&session_, &ServeSession::event, this, [this](int address, qulonglong seq, const QByteArray& json) {
        Broadcast(R"({"kind":"event","address":)" + QByteArray::number(address) + R"(,"seq":)" +
                      QByteArray::number(seq) + R"(,"data":)" + json + "}",
                  -1);
    });
}

// Nothing returned means the upgrade may go on. It asks Check with other flags than the plain
// routes do, and an answer other than the listed ones ends in a refusal.
std::optional<HttpAnswer> WebApi::CheckUpgrade(const HttpRequest& request) const {
    if (request.method != "GET" || request.path != "/api/stream") {
        return ErrorAnswer(404, "not found");
    }
    switch (Check(rules_, request, false, true)) {
    case Access::Allowed:
        return std::nullopt;
    case Access::NoToken:
        return ErrorAnswer(401, "the token is needed");
    case Access::CrossOrigin:
        return ErrorAnswer(403, "cross-origin request refused", "Origin");
    }
    return ErrorAnswer(403, "refused");
}

void WebApi::Adopt(QWebSocket* socket) {
    socket->setParent(this);
    // The entry has to exist before the catch-up at the end of this method, because CatchUp and
    // Pump return at once for a socket that is not in clients_.
    Client& client = clients_[socket];
    // QWebSocket does not hand out the TCP socket it works on, so it is looked up among its direct
    // children. Without it the unsent bytes could not be counted and the bound on slow clients
    // would not hold, hence the hard stop.
    client.connection = socket->findChild<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly);
    if (client.connection.isNull()) {
        qFatal("a stream client without its connection");
    }
    // A fixed send queue: the system's own would grow to megabytes for a client that does not read.
    client.connection->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kStreamSendQueue);
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& message) { CatchUp(socket, message); });
    connect(socket, &QWebSocket::bytesWritten, this, [this, socket] { Pump(socket); });
    // For a client that CloseSlow has already dropped the erase finds nothing and does no harm.
    // The deletion is put off because the socket is still emitting this signal.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        clients_.erase(socket);
        socket->deleteLater();
    });
    // ?since=1:1180,2:75 (or ?since=1180 for the one module): what the page missed, before any live message.
    const QByteArray since = QUrlQuery(socket->requestUrl()).queryItemValue(QStringLiteral("since")).toLatin1();
    if (!since.isEmpty()) {
        Json asked = Json::object();
        // "1:1180,2:75" becomes {"1": 1180, "2": 75}. A part that does not parse is left out and
        // the others still count; a bare number is taken only when exactly one module is served.
        for (const QByteArray& part : since.split(',')) {
            const QList<QByteArray> pair = part.split(':');
            std::uint64_t seq = 0;
            if (pair.size() == 1 && session_.Addresses().size() == 1 && WholeNumber(pair[0], 1ULL << 40, seq)) {
                asked[std::to_string(session_.Addresses().front())] = seq;
            } else if (pair.size() == 2 && WholeNumber(pair[1], 1ULL << 40, seq)) {
                asked[pair[0].toStdString()] = seq;
            }
        }
        // The query is turned into the same message a client may send later, so both ways of
        // asking go through one set of checks.
        CatchUp(socket, QString::fromStdString(Dump(Json{{"since", asked}})));
    }
}

// Unsent: what Qt holds and what the system's send queue holds, both kept for a client that does not read.
qint64 WebApi::Unsent(QWebSocket* socket) const {
    const auto found = clients_.find(socket);
    if (found == clients_.end() || found->second.connection.isNull()) {
        return 0;
    }
    QTcpSocket& connection = *found->second.connection;
    qint64 unsent = connection.bytesToWrite();
#ifdef __linux__
    int queued = 0;
    // A closed connection has the descriptor -1, and the call may fail; in both cases Qt's own
    // count stands alone.
    if (connection.socketDescriptor() != -1 &&
        ::ioctl(static_cast<int>(connection.socketDescriptor()), SIOCOUTQ, &queued) == 0) {
        unsent += queued;
    }
#endif
    return unsent;
}

// Live messages go to every client; a reading of a module still being resent to a client comes to it in the
// resending, in its order.
void WebApi::Broadcast(const QByteArray& message, int readingOf) {
    const QString text = QString::fromUtf8(message);
    std::vector<QWebSocket*> slow;
    for (auto& [socket, client] : clients_) {
        // Nothing is lost by skipping: Pump compares its position with the store's current size,
        // so a reading that arrives during the resending goes out in its turn. Sending it here as
        // well would put it ahead of older ones.
        if (readingOf >= 0 && client.catchUp.count(static_cast<std::uint8_t>(readingOf)) != 0) {
            continue;
        }
        socket->sendTextMessage(text);
        if (Unsent(socket) > streamBuffer_) {
            slow.push_back(socket);
        }
    }
    // Closing waits until the loop is over, because CloseSlow erases from clients_ and would
    // invalidate the iterator the loop stands on.
    for (QWebSocket* socket : slow) {
        CloseSlow(socket);
    }
}

void WebApi::CloseSlow(QWebSocket* socket) {
    const auto found = clients_.find(socket);
    if (found == clients_.end()) {
        return;
    }
    // Copied out because the entry that holds it is erased next. The entry goes before the close,
    // so signals raised while closing find no client, and a second call for the same socket
    // neither counts nor closes it again.
    const QPointer<QTcpSocket> connection = found->second.connection;
    clients_.erase(found);
    ++slowClosed_;
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                  QStringLiteral("too slow: more than %1 KiB unsent").arg(streamBuffer_ / 1024));
    // The close frame waits behind what the client never read: the connection goes soon whether or not it
    // drains.
    if (!connection.isNull()) {
        // The connection is also the timer's context, so the abort is dropped if the connection
        // has been deleted within the two seconds.
        QTimer::singleShot(2000, connection, [connection] { connection->abort(); });
    }
}

// {"since": {"1": 1180}}: every kept reading of module 1 after seq 1180, oldest first, sent as the client reads.
void WebApi::CatchUp(QWebSocket* socket, const QString& message) {
    const auto found = clients_.find(socket);
    if (found == clients_.end() || message.size() > 4096) {
        return;
    }
    // Parsing without exceptions turns malformed text into a discarded value, which is not an
    // object, so a bad message is ignored and the stream stays open.
    const Json asked = Json::parse(message.toStdString(), nullptr, false);
    if (!asked.is_object() || !asked.contains("since") || !asked["since"].is_object()) {
        return;
    }
    for (const auto& [key, value] : asked["since"].items()) {
        std::uint64_t address = 0;
        // Each pair is judged alone: an address above 255, a module not served, or a value such as
        // -1 or 1.5 is passed over and the rest still counts.
        if (!WholeNumber(QByteArray::fromStdString(key), 255, address) || !value.is_number_unsigned()) {
            continue;
        }
        const ServedModule* module = session_.Module(static_cast<std::uint8_t>(address));
        if (module == nullptr) {
            continue;
        }
        // Seq numbers start at 1 and indices at 0, so the last seq a client has is also the index
        // of the first reading it lacks: after seq 1180 comes index 1180, which is seq 1181. A
        // number past the end is cut to the store's size, which leaves nothing to resend.
        const std::size_t from = std::min<std::size_t>(value.get<std::uint64_t>(), module->pipeline->Readings().size());
        // Asked again while resending: from the earlier of the two.
        auto [at, added] = found->second.catchUp.try_emplace(module->address, from);
        if (!added) {
            at->second = std::min(at->second, from);
        }
    }
    Pump(socket);
}

// Resends a quarter of the bound at a time, the rest as the client reads it, so a long catch-up neither holds the
// history twice nor passes the bound while the client keeps reading.
void WebApi::Pump(QWebSocket* socket) {
    const auto found = clients_.find(socket);
    if (found == clients_.end()) {
        return;
    }
    auto& pending = found->second.catchUp;
    // With the default bound of 1 MiB this stops at 256 KiB unsent, which leaves room for live
    // messages before Broadcast calls the client slow. The bytesWritten signal brings control back
    // here to go on.
    while (!pending.empty() && Unsent(socket) < streamBuffer_ / 4) {
        // The lowest address comes first and is finished before the next module starts.
        auto next = pending.begin();
        const ServedModule* module = session_.Module(next->first);
        // Read afresh on each pass, since the store may have grown since the catch-up was asked
        // for.
        const std::size_t count = module->pipeline->Readings().size();
        if (next->second >= count) {
            // Once the entry is gone, Broadcast sends this module's readings to the client
            // directly again.
            pending.erase(next);
            continue;
        }
        const std::size_t i = next->second++;
        socket->sendTextMessage(QString::fromStdString(Dump(Json{{"kind", "reading"},
                                                                 {"address", module->address},
                                                                 {"seq", i + 1},
                                                                 {"data", session_.ReadingAt(*module, i)}})));
    }
    // Held by the system's queue alone, nothing tells when it drains: look again soon.
    Client& client = found->second;
    // While Qt still holds bytes, bytesWritten will call Pump, so the timer is needed only when
    // Qt's buffer is empty. `lookAgain` keeps it to one timer per client.
    if (!pending.empty() && !client.lookAgain && !client.connection.isNull() &&
        client.connection->bytesToWrite() == 0) {
        client.lookAgain = true;
        // The client is looked up again when the timer fires, because it may have been dropped
        // meanwhile; a reference kept from here could point at an erased entry.
        QTimer::singleShot(kCatchUpRetryMs, socket, [this, socket] {
            if (const auto again = clients_.find(socket); again != clients_.end()) {
                again->second.lookAgain = false;
                Pump(socket);
            }
        });
    }
}

// Exactly one answer goes out through `respond`. Static answers at once, while Api may pass
// `respond` on to a command that finishes later.
void WebApi::Handle(const HttpRequest& request, HttpServer::Respond respond) {
    if (request.path.startsWith("/api/")) {
        Api(request, request.path, std::move(respond));
        return;
    }
    respond(Static(request));
}

HttpAnswer WebApi::Static(const HttpRequest& request) const {
    if (request.method != "GET") {
        return ErrorAnswer(405, "only GET here");
    }
    const QByteArray& path = request.path;
    // The login page and its script are the one way in without the token.
    if (path == "/login" || path == "/page/login.js") {
        return PageFile(path);
    }
    if (Check(rules_, request, false, false) != Access::Allowed) {
        // Only the start page leads on to the login. Other paths get a plain 401, so a script or
        // style request is not answered with a login page in its place. The 303 makes the browser
        // fetch that page with GET.
        if (path == "/") {
            HttpAnswer to;
            to.status = 303;
            to.headers.append(qMakePair(QByteArray("Location"), QByteArray("/login")));
            return to;
        }
        return ErrorAnswer(401, "the token is needed");
    }
    return PageFile(path);
}

void WebApi::Api(const HttpRequest& request, const QByteArray& path, HttpServer::Respond respond) {
    const bool post = request.method == "POST";
    if (!post && request.method != "GET") {
        respond(ErrorAnswer(405, "only GET and POST here"));
        return;
    }
    // Handled before the access check, because whoever logs in has no token to show yet.
    if (path == "/api/login" || path == "/api/logout") {
        respond(post ? Login(request) : ErrorAnswer(405, "only POST here"));
        return;
    }
    // Reading the info needs no token, so a page can learn from `token_required` whether to ask
    // for one. A POST to the same path is checked, and then finds no route.
    const bool infoOpen = path == "/api/info" && !post;
    if (!infoOpen) {
        switch (Check(rules_, request, post, false)) {
        case Access::Allowed:
            break;
        case Access::NoToken:
            respond(ErrorAnswer(401, "the token is needed"));
            return;
        case Access::CrossOrigin:
            respond(ErrorAnswer(403, "cross-origin request refused", "Origin"));
            return;
        }
    }
    // A POST without a body needs no type, which suits on, off and stop. The prefix test also lets
    // "application/json; charset=utf-8" through.
    if (post && !request.body.isEmpty() && !request.Header("content-type").startsWith("application/json")) {
        respond(ErrorAnswer(415, "the body must be application/json"));
        return;
    }
    if (!post && path == "/api/info") {
        respond(Info());
        return;
    }
    if (path == "/api/files") {
        respond(post ? ErrorAnswer(405, "only GET here") : Files());
        return;
    }
    if (path.startsWith("/api/files/")) {
        // 11 is the length of "/api/files/", so what remains is the id.
        respond(post ? ErrorAnswer(405, "only GET here") : File(path.mid(11)));
        return;
    }
    // A module's route: /api/modules/N/WHAT, or /api/WHAT when one module is served.
    QByteArray what;
    std::uint8_t address = 0;
    // The address part takes any text without a slash, so "/api/modules/x/state" is answered as an
    // unknown module and not as an unknown path. The last part is limited to lowercase letters.
    static const QRegularExpression named(QStringLiteral("^/api/modules/([^/]+)/([a-z]+)$"));
    static const QRegularExpression shortForm(QStringLiteral("^/api/([a-z]+)$"));
    if (const QRegularExpressionMatch match = named.match(QString::fromUtf8(path)); match.hasMatch()) {
        std::uint64_t number = 0;
        const ServedModule* module = nullptr;
        if (WholeNumber(match.captured(1).toLatin1(), 255, number)) {
            module = session_.Module(static_cast<std::uint8_t>(number));
        }
        if (module == nullptr) {
            respond(ErrorAnswer(404, "no such module here", "address"));
            return;
        }
        address = module->address;
        what = match.captured(2).toLatin1();
    } else if (const QRegularExpressionMatch one = shortForm.match(QString::fromUtf8(path)); one.hasMatch()) {
        what = one.captured(1).toLatin1();
        if (session_.Addresses().size() > 1) {
            respond(ErrorAnswer(400, "several modules are served: name one as /api/modules/N/…", "address"));
            return;
        }
        // The short form relies on the session serving at least one module; with more than one it
        // was refused above, since the choice would be a guess.
        address = session_.Addresses().front();
    } else {
        respond(ErrorAnswer(404, "not found"));
        return;
    }
    const ServedModule& module = *session_.Module(address);
    static const std::set<QByteArray> reads{"state", "readings", "events"};
    static const std::set<QByteArray> commands{"set", "on", "off", "clear"};
    if (what == "program") {
        respond(post ? ProgramCommand(module, request) : ErrorAnswer(405, "only POST here"));
        return;
    }
    // "test" is the one word here with both methods: GET shows the state, POST starts a test.
    // "stop" takes POST only.
    if (what == "test" || what == "stop") {
        if (!post && what == "test") {
            respond(JsonAnswer(200, Dump(TestJson(address))));
        } else if (!post) {
            respond(ErrorAnswer(405, "only POST here"));
        } else {
            respond(TestCommand(module, what, request));
        }
        return;
    }
    if (reads.count(what) != 0) {
        if (post) {
            respond(ErrorAnswer(405, "only GET here"));
        } else if (what == "state") {
            respond(State(module));
        } else if (what == "readings") {
            respond(Readings(module, request));
        } else {
            respond(Events(module));
        }
        return;
    }
    if (commands.count(what) != 0) {
        if (!post) {
            respond(ErrorAnswer(405, "only POST here"));
            return;
        }
        Command(module, what, request, std::move(respond));
        return;
    }
    respond(ErrorAnswer(404, "not found"));
}

// Test and program state travel together, the program's under its own key, so one answer shows
// which of the two is running.
schema::Json WebApi::TestJson(std::uint8_t address) const {
    schema::Json json = session_.Test(address).Json();
    json["program"] = session_.Program(address).Json();
    return json;
}

HttpAnswer WebApi::TestCommand(const ServedModule& module, const QByteArray& what, const HttpRequest& request) {
    ServeCapacity& test = session_.Test(module.address);
    if (what == "stop") {
        // The program is asked to stop only when no test was stopped; the refusal comes when
        // neither had anything to stop.
        if (!test.Stop() && !session_.Program(module.address).Stop()) {
            return ErrorAnswer(409, "no capacity test or program is running");
        }
        return JsonAnswer(200, Dump(TestJson(module.address)));
    }
    // A test and a program exclude each other on one module. ProgramCommand makes the matching
    // check, and the two have to stay in step.
    if (session_.Program(module.address).Running()) {
        return ErrorAnswer(409, "a discharge program is running");
    }
    // An empty body counts as {}, and malformed text becomes a discarded value instead of an
    // exception. ReadTestFields judges both.
    const Json body =
        request.body.trimmed().isEmpty() ? Json::object() : Json::parse(request.body.toStdString(), nullptr, false);
    const TestFields fields = ReadTestFields(body);
    if (!fields.settings) {
        return ErrorAnswer(400, fields.error, fields.field);
    }
    if (module.pipeline->Last() == nullptr || !module.answering) {
        return ErrorAnswer(503, "module " + std::to_string(module.address) + " does not answer");
    }
    // Start reports a refusal as text, and an empty text means the test has begun. The 202 says
    // accepted, not finished: progress is read with GET.
    if (const std::string refusal = test.Start(*fields.settings); !refusal.empty()) {
        return ErrorAnswer(409, refusal);
    }
    return JsonAnswer(202, Dump(test.Json()));
}

// The body is a program file's text, read and checked as loadctl run reads one; ?no_prompt=1 passes over its
// prompt steps, as loadctl run --no-prompt does, since a page has no terminal to answer them.
HttpAnswer WebApi::ProgramCommand(const ServedModule& module, const HttpRequest& request) {
    std::vector<capacity::ProgramProblem> problems;
    const std::optional<capacity::Program> program = capacity::ReadProgramJson(request.body.toStdString(), problems);
    if (!program) {
        const capacity::ProgramProblem first =
            problems.empty() ? capacity::ProgramProblem{"", "not a program", 0} : problems.front();
        return ErrorAnswer(400, capacity::ProblemText(first), first.path.empty() ? "body" : first.path);
    }
    QByteArray noPrompt;
    const bool skipPrompts = request.Query("no_prompt", noPrompt) && noPrompt == "1";
    // Only the exact value "1" skips prompts. Without it the program is refused before anything
    // starts, with the path of the prompt step as the field at fault.
    if (const std::string prompt = PromptStepPath(*program); !prompt.empty() && !skipPrompts) {
        return ErrorAnswer(
            400, prompt + ": a prompt step waits for an operator at a terminal; ?no_prompt=1 skips such steps", prompt);
    }
    if (module.pipeline->Last() == nullptr || !module.answering) {
        return ErrorAnswer(503, "module " + std::to_string(module.address) + " does not answer");
    }
    if (session_.Test(module.address).Running()) {
        return ErrorAnswer(409, "a capacity test is running");
    }
    ServeProgram& run = session_.Program(module.address);
    if (run.Running()) {
        return ErrorAnswer(409, "a discharge program runs already");
    }
    run.Start(*program, skipPrompts);
    return JsonAnswer(202, Dump(TestJson(module.address)));
}

HttpAnswer WebApi::Info() const {
    Json modules = Json::array();
    for (std::uint8_t a : session_.Addresses()) {
        modules.push_back(a);
    }
    // Dividing by 1000.0 keeps the fraction, so 500 ms is shown as 0.5.
    return JsonAnswer(200, Dump(Json{{"schema", 1},
                                     {"modules", modules},
                                     {"token_required", !rules_.readingOpen},
                                     {"tls", rules_.tls},
                                     {"poll_interval_s", session_.IntervalMs() / 1000.0},
                                     {"stream_closed_slow", slowClosed_}}));
}

HttpAnswer WebApi::State(const ServedModule& module) const {
    Json state = session_.State(module);
    if (state.is_null()) {
        return ErrorAnswer(503, "module " + std::to_string(module.address) + " has not answered yet", "address");
    }
    Json events = Json::array();
    // Only the newest 50 events are sent: with 120 kept it starts at index 70, with 50 or fewer at
    // 0. The size test comes first because the unsigned subtraction would wrap around.
    const std::size_t from = module.events.size() > 50 ? module.events.size() - 50 : 0;
    for (std::size_t i = from; i < module.events.size(); ++i) {
        events.push_back(Json::parse(module.events[i]));
    }
    return JsonAnswer(
        200,
        Dump(Json{{"state", std::move(state)}, {"test", TestJson(module.address)}, {"events", std::move(events)}}));
}

HttpAnswer WebApi::Readings(const ServedModule& module, const HttpRequest& request) const {
    std::uint64_t since = 0;
    QByteArray text;
    if (request.Query("since", text) && !WholeNumber(text, 1ULL << 40, since)) {
        return ErrorAnswer(400, "since must be a whole number, the last seq the page has", "since");
    }
    std::uint64_t points = 0;
    // Zero stands for "not asked for" further down, so an explicit 0 has to be refused here along
    // with 1.
    if (request.Query("points", text) && (!WholeNumber(text, kMaxReadingsPerAnswer, points) || points < 2)) {
        return ErrorAnswer(400, "points must be a whole number from 2 to 5000", "points");
    }
    const protocol::MeasurementStore& store = module.pipeline->Readings();
    const std::size_t first = std::min<std::size_t>(since, store.size());
    std::vector<std::size_t> indices;
    bool more = false;
    if (points != 0) {
        indices = Thinned(store, first, points);
    } else {
        // With 12000 readings and since=1000 this page covers indices 1000 to 5999, `more` is true
        // and last_seq is 6000, which the caller sends as the next `since`. A thinned answer spans
        // everything to the end, so its `more` stays false.
        const std::size_t end = std::min(store.size(), first + kMaxReadingsPerAnswer);
        more = end < store.size();
        for (std::size_t i = first; i < end; ++i) {
            indices.push_back(i);
        }
    }
    Json readings = Json::array();
    for (std::size_t i : indices) {
        readings.push_back(session_.ReadingAt(module, i));
    }
    // When `more` is true the page is full, so back() has an element to return. Otherwise last_seq
    // is the store's size, even if no reading was sent.
    const std::size_t last = more ? indices.back() + 1 : store.size();
    return JsonAnswer(
        200,
        Dump(Json{{"address", module.address}, {"readings", std::move(readings)}, {"last_seq", last}, {"more", more}}));
}

HttpAnswer WebApi::Events(const ServedModule& module) const {
    Json events = Json::array();
    for (const std::string& e : module.events) {
        // Kept events are JSON texts, parsed so that they nest as objects and not as strings.
        // Unlike for request bodies, this parse throws on malformed text, so whatever fills the
        // list must store valid JSON.
        events.push_back(Json::parse(e));
    }
    return JsonAnswer(200, Dump(Json{{"address", module.address}, {"events", std::move(events)}}));
}

// The log's own files, found in the folder by the names this server gave its logs; each keeps its id.
HttpAnswer WebApi::Files() {
    Json list = Json::array();
    const QDir folder(QString::fromStdString(session_.Folder()));
    for (std::uint8_t a : session_.Addresses()) {
        const ServedModule& module = *session_.Module(a);
        QStringList names{QString::fromStdString(module.logName) + QStringLiteral("*")};
        // The log names of a test or program are empty when there is none; an empty one must be
        // skipped, as it would leave the bare pattern "*" and match the whole folder.
        for (const std::string& run : {session_.Test(a).LogName(), session_.Program(a).LogName()}) {
            if (!run.empty()) {
                names.append(QString::fromStdString(run) + QStringLiteral("*"));
            }
        }
        const QFileInfoList found = folder.entryInfoList(names, QDir::Files | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo& info : found) {
            const std::string kind = LogFileKind(info.fileName());
            if (kind.empty()) {
                continue;
            }
            const QString path = info.absoluteFilePath();
            // A path seen before keeps its id and the proposed one is dropped, so the counter
            // moves only for a new path. The first file listed gets "f1".
            auto [at, added] = ids_.try_emplace(path, "f" + std::to_string(nextId_));
            if (added) {
                ++nextId_;
            }
            files_[at->second] = {path, kind, a};
            list.push_back(Json{{"id", at->second},
                                {"name", info.fileName().toStdString()},
                                {"kind", kind},
                                {"bytes", info.size()},
                                {"address", a}});
        }
    }
    return JsonAnswer(200, Dump(Json{{"files", std::move(list)}}));
}

HttpAnswer WebApi::File(const QByteArray& id) {
    // Ids exist only once a listing has been made, so the first download after a start makes one
    // itself. The path comes from files_ and never from the request, which keeps a caller to files
    // that were listed.
    if (files_.empty()) {
        Files();
    }
    const auto found = files_.find(id.toStdString());
    if (found == files_.end()) {
        return ErrorAnswer(404, "no such file");
    }
    const QString& path = found->second.path;
    HttpAnswer answer = FileAnswer(path, TypeOf(path));
    if (answer.status == 200) {
        // The filename* form carries a percent-encoded UTF-8 name, so spaces and non-ASCII letters
        // survive: "a b.csv" is sent as "a%20b.csv".
        answer.headers.append({"Content-Disposition",
                               "attachment; filename*=UTF-8''" + QUrl::toPercentEncoding(QFileInfo(path).fileName())});
    }
    return answer;
}

HttpAnswer WebApi::Login(const HttpRequest& request) const {
    HttpAnswer answer;
    answer.status = 204;
    // Added only under TLS, since browsers generally do not send a Secure cookie over plain HTTP
    // and the login would not stick.
    const QByteArray secure = rules_.tls ? "; Secure" : "";
    // Logging out reads no body and needs no token; Max-Age=0 makes the browser drop the cookie.
    // Path and attributes match those set at login, so it is the same cookie that goes.
    if (request.path == "/api/logout") {
        answer.headers.append(
            {"Set-Cookie", QByteArray(kCookieName) + "=; Max-Age=0; Path=/; HttpOnly; SameSite=Strict" + secure});
        return answer;
    }
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    if (!body.is_object()) {
        return ErrorAnswer(400, "the body must be a JSON object", "body");
    }
    if (!body.contains("token") || !body["token"].is_string()) {
        return ErrorAnswer(400, "token must be a string", "token");
    }
    const QByteArray token = QByteArray::fromStdString(body["token"].get<std::string>());
    if (!SameToken(token, rules_.token)) {
        return ErrorAnswer(401, "wrong token", "token");
    }
    answer.headers.append(
        {"Set-Cookie", QByteArray(kCookieName) + '=' + token + "; Path=/; HttpOnly; SameSite=Strict" + secure});
    return answer;
}

void WebApi::Command(const ServedModule& module, const QByteArray& word, const HttpRequest& request,
                     HttpServer::Respond respond) {
    Json body = Json::object();
    if (!request.body.trimmed().isEmpty()) {
        body = Json::parse(request.body.toStdString(), nullptr, false);
        if (body.is_discarded() || !body.is_object()) {
            respond(ErrorAnswer(400, "the body must be a JSON object", "body"));
            return;
        }
    }
    // Words other than "set" take no fields, so any key is refused. Names are cut to 32 bytes
    // before they are echoed, to keep the answer short.
    if (word != "set") {
        if (!body.empty()) {
            respond(
                ErrorAnswer(400, "unknown key " + body.begin().key().substr(0, 32), body.begin().key().substr(0, 32)));
            return;
        }
    } else {
        if (body.empty()) {
            respond(ErrorAnswer(400, "set needs at least one of set_current_a, cutoff_v, power_limit_w", "body"));
            return;
        }
        // Each key by the broker's rule book on its own, so the answer names the field at fault.
        static const std::set<std::string> keys{"set_current_a", "cutoff_v", "power_limit_w"};
        for (const auto& [key, value] : body.items()) {
            // This also refuses a "command" key from the caller, so the word added below is the
            // one from the path.
            if (keys.count(key) == 0) {
                respond(ErrorAnswer(400, "unknown key " + key.substr(0, 32), key.substr(0, 32)));
                return;
            }
            const mqtt::ParsedCommand one = mqtt::ParseCommand(Dump(Json{{"command", "set"}, {key, value}}));
            if (!one.command) {
                respond(ErrorAnswer(400, one.refusal, key));
                return;
            }
        }
    }
    body["command"] = word.toStdString();
    // Parsed once more as a whole, because the fields have so far been looked at only one by one,
    // and this result is the command that is carried out.
    const mqtt::ParsedCommand parsed = mqtt::ParseCommand(Dump(body));
    if (!parsed.command) {
        respond(ErrorAnswer(400, parsed.refusal, "body"));
        return;
    }
    const int address = module.address;
    const std::string said = word.toStdString();
    // The answer goes out from the callback, when the session reports the outcome: status 0 means
    // done, and any other value is used as the HTTP status. The address and word are captured by
    // value, since the references passed in may be gone by then.
    session_.Command(module.address, *parsed.command,
                     [respond = std::move(respond), address, said](int status, const std::string& why) {
                         respond(status == 0 ? JsonAnswer(200, Dump(Json{{"address", address}, {"done", said}}))
                                             : ErrorAnswer(status, why));
                     });
}

} // namespace loadpanel::web
