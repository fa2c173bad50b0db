#pragma once
// The routes of docs/api.md over the serve session: who may call them, what each answers, the page's own files,
// the chart library's fixed table, the log's files by id, and the live stream with its catch-up.

#include "access.h"
#include "http_answer.h"
#include "http_request.h"
#include "http_server.h"
#include "serve_session.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <map>
#include <string>

class QWebSocket;

namespace loadpanel::web {

class WebApi : public QObject {
    Q_OBJECT

public:
    WebApi(ServeSession& session, AccessRules rules, QObject* parent = nullptr);

    void Handle(const HttpRequest& request, HttpServer::Respond respond);
    // A refusal for the stream's upgrade, or nothing.
    std::optional<HttpAnswer> CheckUpgrade(const HttpRequest& request) const;
    void Adopt(QWebSocket* socket);
    // A stream client with more than this unsent is closed: one that stops reading holds no more.
    void SetStreamBuffer(qint64 bytes) { streamBuffer_ = bytes; }
    // Stream clients closed so far for reading too slowly.
    int SlowClosed() const { return slowClosed_; }

private:
    HttpAnswer Static(const HttpRequest& request) const;
    void Api(const HttpRequest& request, const QByteArray& path, HttpServer::Respond respond);
    HttpAnswer Info() const;
    HttpAnswer Readings(const ServedModule& module, const HttpRequest& request) const;
    HttpAnswer Events(const ServedModule& module) const;
    HttpAnswer State(const ServedModule& module) const;
    HttpAnswer Files();
    HttpAnswer File(const QByteArray& id);
    HttpAnswer Login(const HttpRequest& request) const;
    void Command(const ServedModule& module, const QByteArray& word, const HttpRequest& request,
                 HttpServer::Respond respond);
    HttpAnswer TestCommand(const ServedModule& module, const QByteArray& what, const HttpRequest& request);
    HttpAnswer ProgramCommand(const ServedModule& module, const HttpRequest& request);
    schema::Json TestJson(std::uint8_t address) const;
    void Broadcast(const QByteArray& message, int readingOf);
    void CatchUp(QWebSocket* socket, const QString& message);
    void Pump(QWebSocket* socket);
    qint64 Unsent(QWebSocket* socket) const;
    void CloseSlow(QWebSocket* socket);

    ServeSession& session_;
    AccessRules rules_;
    struct FileEntry {
        QString path;
        std::string kind;
        int address;
    };
    std::map<std::string, FileEntry> files_; // id -> the log's own file
    std::map<QString, std::string> ids_;     // path -> id, so an id stays the same
    int nextId_ = 1;
    struct Client {
        QPointer<QTcpSocket> connection;             // the socket under it, whose unsent bytes are counted
        std::map<std::uint8_t, std::size_t> catchUp; // module -> the next kept reading to resend
        bool lookAgain = false;                      // a look at the system's queue is due
    };
    std::map<QWebSocket*, Client> clients_;
    qint64 streamBuffer_ = 1024 * 1024;
    int slowClosed_ = 0;
};

} // namespace loadpanel::web
