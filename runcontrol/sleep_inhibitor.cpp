/*
 * Takes and gives up a logind lock without blocking the event loop. The constructor sends the
 * request, and the reply callback either stores a descriptor and emits held, or goes through Fail.
 * state_ starts at kAsking and never returns to it, and both the callback and Fail do nothing in
 * another state, so an answer that comes after Release is dropped.
 */
#include "sleep_inhibitor.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <unistd.h>

namespace loadpanel::runcontrol {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
// Only marked for translation here; tr() looks the text up where it is used.
const char* const kNoBus = QT_TRANSLATE_NOOP("loadpanel::runcontrol::SleepInhibitor", "没有系统 D-Bus");

} // namespace

QString SleepInhibitor::ProblemOn(const QDBusConnection& bus) {
    if (!bus.isConnected()) {
        return tr(kNoBus);
    }
    QDBusConnectionInterface* daemon = bus.interface();
    // This waits for the bus daemon's answer; a failed reply's value() is false, so it also counts
    // as no logind.
    if (daemon == nullptr || !daemon->isServiceRegistered(kService).value()) {
        return tr("没有 logind");
    }
    return {};
}

SleepInhibitor::SleepInhibitor(const QString& why, QObject* parent)
    : SleepInhibitor(why, QDBusConnection::systemBus(), parent) {}

SleepInhibitor::SleepInhibitor(const QString& why, const QDBusConnection& bus, QObject* parent) : QObject(parent) {
    if (!bus.isConnected()) {
        // Reported after the constructor, so a caller connected to the signal hears it.
        QMetaObject::invokeMethod(
            this, [this] { Fail(tr(kNoBus)); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QStringLiteral("loadpanel") << why << QStringLiteral("block");
    // Being a child of this object, the watcher dies with it, and the callback cannot run on a
    // destroyed inhibitor.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *done;
        if (state_ != State::kAsking) {
            return; // released before logind answered; the descriptor closes with the reply
        }
        if (reply.isError()) {
            Fail(reply.error().message().isEmpty() ? reply.error().name() : reply.error().message());
            return;
        }
        const QDBusUnixFileDescriptor descriptor = reply.value();
        // The reply closes its own descriptor when it goes, so the lock needs a duplicate to last.
        // An invalid descriptor and a failed dup both give -1 and end in the same failure.
        fd_ = descriptor.isValid() ? ::dup(descriptor.fileDescriptor()) : -1;
        if (fd_ < 0) {
            Fail(tr("logind 未给出锁"));
            return;
        }
        state_ = State::kHeld;
        emit held();
    });
}

SleepInhibitor::~SleepInhibitor() {
    Release();
}

// Can be called repeatedly, as fd_ is reset after closing. kUnavailable is left as it is, so the
// failure stays visible.
void SleepInhibitor::Release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (state_ == State::kAsking || state_ == State::kHeld) {
        state_ = State::kReleased;
    }
}

void SleepInhibitor::Fail(const QString& problem) {
    if (state_ != State::kAsking) {
        return;
    }
    state_ = State::kUnavailable;
    problem_ = problem;
    emit unavailable(problem_);
}

QString SleepInhibitor::UnavailableText(const QString& problem) {
    return tr("无法阻止系统休眠（%1），请在系统设置中关闭自动休眠。").arg(problem);
}

} // namespace loadpanel::runcontrol
