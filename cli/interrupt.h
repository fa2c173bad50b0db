#pragma once

#include <QObject>

#include <memory>

namespace loadpanel::app {
class TerminationSignals;
}

namespace loadpanel::cli {

// Ctrl-C (SIGINT), SIGTERM and SIGHUP (a closed terminal, a dropped ssh) as an event: the command finishes the
// exchange under way, writes its files and ends with 128 + the signal's number (130, 143, 129).
class Interrupt : public QObject {
    Q_OBJECT

public:
    // Installs the handlers once; the object lives as long as the program.
    static Interrupt& Install();
    bool Requested() const { return signalNumber_ != 0; }
    // The exit status for the first signal that came; only when Requested().
    int ExitStatus() const { return 128 + signalNumber_; }

signals:
    void requested();

private:
    Interrupt();
    ~Interrupt() override;
    void OnSignal(int signalNumber);

    std::unique_ptr<app::TerminationSignals> signals_;
    int signalNumber_ = 0;
};

} // namespace loadpanel::cli
