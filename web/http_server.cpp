#include "http_server.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace loadpanel::web {

namespace {

// What a connection holds between its bytes: what came, whether a request is being answered, its deadline.
class Connection : public QObject {
public:
    explicit Connection(QTcpSocket* socket) : QObject(socket) {
        setObjectName(QLatin1String(kName));
        deadline.setSingleShot(true);
    }
    static constexpr const char* kName = "loadpanel-http-connection";
    QByteArray bytes;
    bool answering = false;
    bool closing = false;
    QTimer deadline;
};

// One connection counted against the limit, for as long as its socket lives.
class ClientSlot : public QObject {
public:
    ClientSlot(QTcpSocket* socket, std::shared_ptr<int> count) : QObject(socket), count_(std::move(count)) {
        ++*count_;
    }
    ~ClientSlot() override { --*count_; }

private:
    std::shared_ptr<int> count_;
};

Connection* ConnectionOf(QTcpSocket* socket) {
    // By name: a class without its own meta-object cannot be told from the socket's other children by type.
    return static_cast<Connection*>(
        socket->findChild<QObject*>(QLatin1String(Connection::kName), Qt::FindDirectChildrenOnly));
}

} // namespace

HttpServer::HttpServer(Handler handler, UpgradeCheck upgrade, int maxClients, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), upgrade_(std::move(upgrade)), maxClients_(maxClients),
      webSockets_(QStringLiteral("loadctl"), QWebSocketServer::NonSecureMode) {
    connect(&webSockets_, &QWebSocketServer::newConnection, this, [this] {
        while (webSockets_.hasPendingConnections()) {
            QWebSocket* webSocket = webSockets_.nextPendingConnection();
            // The connection under it is left to its taker: it goes with the WebSocket.
            for (auto it = upgrading_.begin(); it != upgrading_.end();) {
                if (it->isNull()) {
                    it = upgrading_.erase(it);
                } else if ((*it)->peerPort() == webSocket->peerPort() &&
                           (*it)->peerAddress() == webSocket->peerAddress()) {
                    (*it)->setParent(webSocket);
                    it = upgrading_.erase(it);
                } else {
                    ++it;
                }
            }
            emit this->webSocket(webSocket);
        }
    });
}

HttpServer::~HttpServer() = default;

QString HttpServer::Listen(const QHostAddress& address, quint16 port, const QSslConfiguration* tls) {
    if (tls != nullptr) {
        auto* server = new QSslServer(this);
        server->setSslConfiguration(*tls);
        server->setHandshakeTimeout(requestTimeoutMs_);
        server_ = server;
    } else {
        server_ = new QTcpServer(this);
    }
    // Beyond the limit a connection is still taken, to be told 503 and closed, so none waits unanswered.
    server_->setMaxPendingConnections(1024);
    connect(server_, &QTcpServer::pendingConnectionAvailable, this, &HttpServer::Accept);
    if (!server_->listen(address, port)) {
        return server_->errorString();
    }
    return {};
}

quint16 HttpServer::Port() const {
    return server_ != nullptr ? server_->serverPort() : 0;
}

void HttpServer::Accept() {
    while (server_->hasPendingConnections()) {
        QTcpSocket* socket = server_->nextPendingConnection();
        // Owned by the listening server until it closes, so none outlives the program unfreed.
        if (*clients_ >= maxClients_) {
            socket->write(AnswerBytes(ErrorAnswer(503, "too many clients"), true));
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(2000, socket, &QObject::deleteLater);
            continue;
        }
        Take(socket);
    }
}

void HttpServer::Take(QTcpSocket* socket) {
    // Counted until the socket is gone, as an HTTP connection or under its WebSocket: by a child, since Qt
    // WebSockets drops every signal connection of the socket it takes.
    new ClientSlot(socket, clients_);
    // What a client sends while its request is being answered waits in the kernel, not here.
    socket->setReadBufferSize(kMaxHeadBytes + kMaxBodyBytes + 1);
    auto* connection = new Connection(socket);
    connect(&connection->deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
    connection->deadline.start(requestTimeoutMs_);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    ReadFrom(socket);
}

void HttpServer::ReadFrom(QTcpSocket* socket) {
    Connection* connection = ConnectionOf(socket);
    if (connection == nullptr || connection->answering || connection->closing) {
        return;
    }
    // Peeked, not read: a WebSocket upgrade goes to Qt WebSockets with its request still in the socket.
    const qsizetype wanted = std::min<qsizetype>(socket->bytesAvailable(), kMaxHeadBytes + kMaxBodyBytes + 1);
    const QByteArray bytes = socket->peek(wanted);
    HttpRequest request;
    const ReadOutcome outcome = ReadRequest(bytes, request);
    switch (outcome.kind) {
    case ReadOutcome::Kind::NeedMore:
        return;
    case ReadOutcome::Kind::Refused:
        Answer(socket, ErrorAnswer(outcome.status, outcome.why), true);
        return;
    case ReadOutcome::Kind::Complete:
        break;
    }
    if (request.WantsWebSocket()) {
        if (std::optional<HttpAnswer> refusal = upgrade_(request)) {
            socket->read(outcome.used);
            Answer(socket, *refusal, true);
            return;
        }
        // Qt WebSockets reads the handshake itself and owns the socket from here.
        socket->disconnect(this);
        socket->disconnect(socket);
        // One that never becomes a WebSocket (a handshake cut short) goes when it closes.
        connect(socket, &QTcpSocket::disconnected, this, [socket] {
            if (qobject_cast<QWebSocket*>(socket->parent()) == nullptr) {
                socket->deleteLater();
            }
        });
        upgrading_.append(QPointer<QTcpSocket>(socket));
        delete connection;
        webSockets_.handleConnection(socket);
        return;
    }
    socket->read(outcome.used);
    connection->answering = true;
    connection->deadline.stop();
    const bool close = request.Header("connection").toLower() == "close";
    QPointer<QTcpSocket> alive(socket);
    handler_(request, [this, alive, close](const HttpAnswer& answer) {
        if (!alive) {
            return;
        }
        Answer(alive, answer, close);
        if (Connection* c = ConnectionOf(alive); c != nullptr && !close) {
            c->answering = false;
            c->deadline.start(requestTimeoutMs_);
            if (alive->bytesAvailable() > 0) {
                QTimer::singleShot(0, alive, [this, alive] {
                    if (alive) {
                        ReadFrom(alive);
                    }
                });
            }
        }
    });
}

void HttpServer::Answer(QTcpSocket* socket, const HttpAnswer& answer, bool close) {
    socket->write(AnswerBytes(answer, close));
    if (close) {
        if (Connection* connection = ConnectionOf(socket)) {
            connection->closing = true;
        }
        socket->disconnectFromHost();
    }
}

} // namespace loadpanel::web
