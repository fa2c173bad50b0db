#pragma once
// A real mosquitto for each test, on 127.0.0.1 with a free port and its own configuration file, and the
// mosquitto_sub and mosquitto_pub clients to see what reaches it.

#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace loadpanel::mqtt::testing {

// A TCP port on 127.0.0.1 that nothing listens on now.
int FreePort();

// Runs Qt's events until done() holds or timeoutMs pass; gives done().
bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Runs a program to its end with fixed arguments (no shell); gives its exit code, or -1.
int RunTool(const QString& program, const QStringList& arguments, QString* output = nullptr);

class Broker {
public:
    // listenerLines go under the listener line: allow_anonymous, password_file, certificates ...
    explicit Broker(QStringList listenerLines = {"allow_anonymous true"}, bool persistence = false);
    ~Broker();

    int Port() const { return port_; }
    QString Dir() const { return dir_.path(); }
    void Start();
    void Stop(); // SIGTERM: the broker saves its persistence file
    QString Log() const;

private:
    QTemporaryDir dir_;
    int port_;
    QProcess process_;
};

// mosquitto_sub -v on some topics; each line of output is "topic retained payload".
class Subscriber {
public:
    Subscriber(int port, const QStringList& topics, const QStringList& extra = {});
    ~Subscriber();

    struct Message {
        QString topic;
        bool retained = false;
        QByteArray payload;
        QJsonObject Json() const;
    };

    // Messages so far on a topic (all of them for an empty topic).
    std::vector<Message> On(const QString& topic = {});
    bool WaitForCount(const QString& topic, std::size_t count, int timeoutMs = 10000);
    void Stop();

private:
    void Read();

    int port_;
    QString readyTopic_;
    QProcess process_;
    QByteArray pending_;
    std::vector<Message> messages_;
};

// mosquitto_pub -q 1 of one message; gives its exit code.
int PublishOnce(int port, const QString& topic, const QByteArray& payload, const QStringList& extra = {});

} // namespace loadpanel::mqtt::testing
