#pragma once
// While a run (a capacity test, a discharge program) drives the module, the operator's own commands would
// break it: a poll stopped leaves it blind, a preset or a clear changes what it measures. This is the one rule
// for what each of those commands may do meanwhile, and the run's clean end for those that ask for it.

#include <QObject>
#include <QString>
#include <functional>

namespace loadpanel::runcontrol {

// The operator's commands that send to the module, or start and stop acquisition.
enum class OperatorCommand {
    kPort,          // open or close it, choose another
    kHostBaud,      // the host's line speed
    kRead,          // one read
    kWritePresets,  // the presets and the module's baud code
    kEditPresets,   // touching a preset box, which stops polling
    kClearCounters, // the clear
    kOutput,        // ON/OFF
    kAddress,       // the module's address
    kSlaveId,       // the address the commands go to
    kAcquisition,   // 采 集 / 停 止
    kRecord,        // the log: the run's own
};

enum class WhileRunning {
    kDisabled, // the control is off until the run ends
    kEndsRun,  // asks, then ends the run cleanly: the operator wants the output off or polling stopped, and
               // that is what a clean end does (output off, last reading, files written)
};

WhileRunning RuleWhileRunning(OperatorCommand command);

class RunGuard : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    using Ender = std::function<void()>;

    // A run takes the module; `end` stops it cleanly. One run at a time: a second Hold is a programming error.
    void Hold(Ender end);
    void Release();
    bool Held() const { return static_cast<bool>(end_); }

    // Whether the control of `command` is enabled as far as the run is concerned.
    bool Enabled(OperatorCommand command) const;
    // What a command must do now: act (true) when no run holds the module. Otherwise a disabled command is
    // refused, and one that ends the run asks `ask` with Question() and, on yes, ends it; both return false,
    // as the command itself must not act.
    bool Permit(OperatorCommand command, const std::function<bool(const QString&)>& ask);
    static QString Question();

signals:
    void heldChanged(bool held);

private:
    Ender end_;
};

} // namespace loadpanel::runcontrol
