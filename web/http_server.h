#pragma once
// The listening side: connections counted and limited, each read one request at a time by the strict reader,
// answered by the handler, and a WebSocket upgrade checked before Qt WebSockets takes the connection.

#include "http_answer.h"
#include "http_request.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QSslConfiguration;

namespace loadpanel::web {

class HttpServer : public QObject {
    Q_OBJECT

public:
    using Respond = std::function<void(const HttpAnswer&)>;
    // Answers the request, now or later, through `respond` (once; a closed connection drops it).
    using Handler = std::function<void(const HttpRequest&, Respond)>;
    // A refusal for a WebSocket upgrade, or nothing to let it through.
    using UpgradeCheck = std::function<std::optional<HttpAnswer>(const HttpRequest&)>;

    HttpServer(Handler handler, UpgradeCheck upgrade, int maxClients, QObject* parent = nullptr);
    ~HttpServer() override;

    // Empty on success, else why not. `tls` null for plain HTTP.
    QString Listen(const QHostAddress& address, quint16 port, const QSslConfiguration* tls);
    quint16 Port() const;
    int Clients() const { return *clients_; }
    // How long a connection may take to send a whole request.
    void SetRequestTimeoutMs(int ms) { requestTimeoutMs_ = ms; }

signals:
    // An open WebSocket; the receiver owns it.
    void webSocket(QWebSocket* socket);

private:
    void Accept();
    void Take(QTcpSocket* socket);
    void ReadFrom(QTcpSocket* socket);
    void Answer(QTcpSocket* socket, const HttpAnswer& answer, bool close);

    Handler handler_;
    UpgradeCheck upgrade_;
    int maxClients_;
    std::shared_ptr<int> clients_ = std::make_shared<int>(0);
    int requestTimeoutMs_ = 10000;
    QTcpServer* server_ = nullptr;
    QWebSocketServer webSockets_;
    QList<QPointer<QTcpSocket>> upgrading_; // handed to Qt WebSockets, not yet a WebSocket
};

} // namespace loadpanel::web
