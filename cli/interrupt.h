#pragma once

#include <QObject>

namespace loadpanel::cli {

// Ctrl-C (SIGINT) and SIGTERM as an event: the command finishes the exchange under way, writes its files and
// ends with status 130.
class Interrupt : public QObject {
    Q_OBJECT

public:
    // Installs the handlers once; the object lives as long as the program.
    static Interrupt& Install();
    bool Requested() const { return requested_; }

signals:
    void requested();

private:
    Interrupt();
    void OnSignal();

    bool requested_ = false;
};

} // namespace loadpanel::cli
