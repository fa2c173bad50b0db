#pragma once
// The window's side of the run guard: the controls of the operator's module commands, each enabled as the
// session says and as the guard allows, and the gate every one of their clicks passes.

#include "run_guard.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

namespace loadpanel::console {

class GuardedControls : public QObject {
    Q_OBJECT

public:
    using Asker = std::function<bool(const QString& question)>;
    GuardedControls(runcontrol::RunGuard& guard, QWidget& window);

    void Add(QWidget* control, runcontrol::OperatorCommand command);
    // The session's own say (Command4 with the output on, Command6 without a log to save).
    void SetSessionEnabled(QWidget* control, bool enabled);
    // Whether the command may act now; one that ends the run asks first (a message box unless a test replaces
    // it) and ends it on yes.
    bool Permit(runcontrol::OperatorCommand command);
    void SetAsker(Asker ask) { ask_ = std::move(ask); }

private:
    void Apply();

    struct Control {
        QPointer<QWidget> widget;
        runcontrol::OperatorCommand command;
        bool sessionEnabled = true;
    };
    runcontrol::RunGuard& guard_;
    std::vector<Control> controls_;
    Asker ask_;
};

} // namespace loadpanel::console
