/*
 * Starts a private mosquitto on the loopback address and drives the mosquitto command line clients
 * against it. A Broker writes its configuration once, then can be stopped and started again on the
 * same port and folder. A Subscriber collects its client's output, which is read and parsed only
 * when On is called. Waiting goes through SpinUntil, which keeps Qt's events running on the
 * calling thread in the meantime.
 */
#include "broker_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThread>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace loadpanel::mqtt::testing {

// The port is left at zero in bind, so the kernel picks a free one and getsockname tells which.
// The socket is closed again to let the broker take that port.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

namespace {

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

QString UserName() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr ? QString::fromLocal8Bit(entry->pw_name) : QString("root");
}

} // namespace

// The condition is tested before the clock, so one that already holds returns at once without
// running events. It is called again every few milliseconds and should be cheap.
bool SpinUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

int RunTool(const QString& program, const QStringList& arguments, QString* output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // After 30 seconds the program is killed and reaped. A timeout, a failed start and a crash all
    // come out as -1.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output != nullptr) {
        *output = QString::fromLocal8Bit(process.readAll());
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

Broker::Broker(QStringList listenerLines, bool persistence) : port_(FreePort()) {
    // mosquitto wants per_listener_settings ahead of any security setting. Naming the current user
    // keeps a broker started as root from switching to another account that could not use the
    // temporary folder.
    QStringList lines{"per_listener_settings true", "user " + UserName(),
                      "log_dest file " + dir_.filePath("broker.log"), "log_type all"};
    if (persistence) {
        lines << "persistence true"
              << "persistence_location " + dir_.path() + "/"
              << "autosave_interval 1";
    }
    lines << "listener " + QString::number(port_) + " 127.0.0.1";
    // These must follow the listener line, since with per-listener settings they apply to the
    // listener above them.
    lines << listenerLines;
    QFile file(dir_.filePath("mosquitto.conf"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        throw std::runtime_error("cannot write the broker's configuration");
    }
    file.write((lines.join('\n') + '\n').toUtf8());
    file.close();
    Start();
}

Broker::~Broker() {
    Stop();
}

void Broker::Start() {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start("/usr/sbin/mosquitto", {"-c", dir_.filePath("mosquitto.conf")});
    // The wait ends when the port accepts or when the process exits, for example over a bad
    // configuration line. The last check tells the two apart, so an early exit is reported without
    // waiting for the timeout.
    if (!process_.waitForStarted() ||
        !SpinUntil([this] { return Accepts(port_) || process_.state() != QProcess::Running; }) ||
        process_.state() != QProcess::Running) {
        throw std::runtime_error("mosquitto did not start: " + Log().toStdString() + process_.readAll().toStdString());
    }
}

void Broker::Stop() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
}

QString Broker::Log() const {
    QFile file(dir_.filePath("broker.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QJsonObject Subscriber::Message::Json() const {
    return QJsonDocument::fromJson(payload).object();
}

Subscriber::Subscriber(int port, const QStringList& topics, const QStringList& extra)
    : port_(port), readyTopic_("ready/" + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    QStringList arguments{"-h", "127.0.0.1", "-p", QString::number(port), "-q", "1", "-F", "%t %r %p"};
    for (const QString& topic : topics) {
        arguments << "-t" << topic;
    }
    arguments << "-t" << readyTopic_ << extra;
    process_.start("mosquitto_sub", arguments);
    if (!process_.waitForStarted()) {
        throw std::runtime_error("mosquitto_sub did not start");
    }
    // Subscribed once it sees its own ready topic.
    bool ready = false;
    // A message sent before the subscription exists is lost, as it is not retained, so the ready
    // message is repeated. 50 tries of 200 ms allow about 10 seconds of waiting, plus the time the
    // publishing takes.
    for (int attempt = 0; attempt < 50 && !ready; ++attempt) {
        PublishOnce(port_, readyTopic_, "ready");
        ready = SpinUntil([this] { return !On(readyTopic_).empty(); }, 200);
    }
    if (!ready) {
        throw std::runtime_error("mosquitto_sub did not subscribe");
    }
}

Subscriber::~Subscriber() {
    Stop();
}

void Subscriber::Stop() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        process_.waitForFinished(5000);
    }
}

void Subscriber::Read() {
    pending_ += process_.readAllStandardOutput();
    qsizetype end = 0;
    // Output arrives in arbitrary pieces, so an unfinished line stays in pending_ until its
    // newline comes. Only the first two spaces split a line: "a/b 1 x y" gives topic a/b,
    // retained, payload "x y".
    while ((end = pending_.indexOf('\n')) >= 0) {
        const QByteArray line = pending_.left(end);
        pending_.remove(0, end + 1);
        const qsizetype first = line.indexOf(' ');
        const qsizetype second = line.indexOf(' ', first + 1);
        if (first < 0 || second < 0) {
            continue;
        }
        messages_.push_back({QString::fromUtf8(line.left(first)), line.mid(first + 1, second - first - 1) == "1",
                             line.mid(second + 1)});
    }
}

// Messages are kept, not consumed, so later calls return them again. An empty topic also returns
// the constructor's ready messages, which matters when counting.
std::vector<Subscriber::Message> Subscriber::On(const QString& topic) {
    Read();
    std::vector<Message> found;
    for (const Message& message : messages_) {
        if (topic.isEmpty() || message.topic == topic) {
            found.push_back(message);
        }
    }
    return found;
}

// The count is the total since the subscriber started, not since this call.
bool Subscriber::WaitForCount(const QString& topic, std::size_t count, int timeoutMs) {
    return SpinUntil([&] { return On(topic).size() >= count; }, timeoutMs);
}

// The payload travels as a command line argument, so it has to be UTF-8 text.
int PublishOnce(int port, const QString& topic, const QByteArray& payload, const QStringList& extra) {
    return RunTool("mosquitto_pub", QStringList{"-h", "127.0.0.1", "-p", QString::number(port), "-q", "1", "-t", topic,
                                                "-m", QString::fromUtf8(payload)} +
                                        extra);
}

} // namespace loadpanel::mqtt::testing
