#pragma once

#include "journal_recovery.h"
#include "options.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace loadpanel::console {
class frmmain;
}
namespace loadpanel::sim {
class SimServer;
}

namespace loadpanel::app {

// One run of the program: the window with its start-up and shut-down, and in demo mode the built-in module.
// main() and the tests build it the same way.
class Program : public QObject {
    Q_OBJECT
public:
    // Starts the demo module when the command line asks for it, repairs journals left by a log that was never
    // saved, reads com.txt from the current folder and runs the window's start-up. Returns nothing, with the
    // reason in error, when the demo module cannot start.
    static std::unique_ptr<Program> Create(const PanelCommandLine& line, const QString& applicationDir,
                                           QString* error = nullptr);
    ~Program() override;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Shows the window, then tells the operator which workbooks were recovered.
    void Show();

    // Closes the window as the operator's close does, so the shut-down runs. Open message boxes are
    // dismissed first; the event loop is then asked to end.
    void RequestClose();

    console::frmmain& Window() const { return *window_; }
    loadpanel::sim::SimServer* DemoModule() const { return demo_.get(); } // null without --demo
    QStringList RecoveredWorkbooks() const; // the workbooks made from journals at start-up
    QString AppFolder() const { return appFolder_; }

private:
    Program() = default;
    void ShutDown();

    std::unique_ptr<loadpanel::sim::SimServer> demo_; // outlives the window, which holds its port
    std::unique_ptr<console::frmmain> window_;
    QString appFolder_;
    std::vector<loadpanel::log::RecoveredJournal> recovered_;
};

} // namespace loadpanel::app
