#pragma once

#include <QObject>

class QSocketNotifier;

namespace loadpanel::app {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal delivered on the thread that created this object, so the
// window can close as if the operator had asked. The handler only writes a byte to a socket pair; all Qt
// work happens when the event loop reads it. One instance at a time.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

signals:
    void terminationRequested(int signalNumber);

private:
    void ReadPendingSignals();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace loadpanel::app
