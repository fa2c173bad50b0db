#pragma once
// Keeping the computer awake through a test: logind's inhibitor lock ("sleep:idle"), asked for over D-Bus and
// held as the file descriptor logind hands back, until released or destroyed.

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace loadpanel::runcontrol {

class SleepInhibitor : public QObject {
    Q_OBJECT

public:
    enum class State { kAsking, kHeld, kUnavailable, kReleased };

    // Asks at once, without blocking; `held` or `unavailable` follows. The system bus unless told otherwise.
    explicit SleepInhibitor(const QString& why, QObject* parent = nullptr);
    SleepInhibitor(const QString& why, const QDBusConnection& bus, QObject* parent = nullptr);
    ~SleepInhibitor() override;

    State CurrentState() const { return state_; }
    // Why the lock could not be had, for the operator ("" while asking or held).
    const QString& Problem() const { return problem_; }
    // Lets the system sleep again; also what the destructor does.
    void Release();

    // Why no lock can be had on `bus` ("" when logind is there to ask), for the dialog before a test.
    static QString ProblemOn(const QDBusConnection& bus);
    static QString ProblemOnSystemBus() { return ProblemOn(QDBusConnection::systemBus()); }

    // The text the dialog shows where no lock can be had.
    static QString UnavailableText(const QString& problem);

signals:
    void held();
    void unavailable(const QString& problem);

private:
    void Fail(const QString& problem);

    State state_ = State::kAsking;
    QString problem_;
    int fd_ = -1;
};

} // namespace loadpanel::runcontrol
