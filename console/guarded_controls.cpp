/*
 * Keeps a list of widgets, each with its command and the session's flag, and enables a widget only
 * while both that flag and the run guard allow it. A new control, a changed flag and the guard's
 * heldChanged signal all lead to the same pass over the list.
 */
#include "guarded_controls.h"

#include "message_box.h"

namespace loadpanel::console {

GuardedControls::GuardedControls(runcontrol::RunGuard& guard, QWidget& window) : QObject(&window), guard_(guard) {
    connect(&guard_, &runcontrol::RunGuard::heldChanged, this, &GuardedControls::Apply);
    // No by default: Enter must not end a test.
    ask_ = [&window](const QString& question) { return AskYesNo(&window, tr("容量测试"), question, false); };
}

void GuardedControls::Add(QWidget* control, runcontrol::OperatorCommand command) {
    // The control's present state becomes the session's first say: one added while disabled stays
    // disabled until SetSessionEnabled.
    controls_.push_back({control, command, control->isEnabled()});
    Apply();
}

void GuardedControls::SetSessionEnabled(QWidget* control, bool enabled) {
    for (Control& c : controls_) {
        if (c.widget == control) {
            c.sessionEnabled = enabled;
        }
    }
    Apply();
}

bool GuardedControls::Permit(runcontrol::OperatorCommand command) {
    return guard_.Permit(command, ask_);
}

void GuardedControls::Apply() {
    for (const Control& c : controls_) {
        // The QPointer turns null once its widget is destroyed.
        if (c.widget) {
            c.widget->setEnabled(c.sessionEnabled && guard_.Enabled(c.command));
        }
    }
}

} // namespace loadpanel::console
