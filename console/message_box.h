#pragma once

#include <QString>

class QWidget;

namespace loadpanel::console {

// Every message of the window goes through here: a modal box with the text and an OK button only, and no title
// of our own. Its nested event loop keeps timers and receive events running while it is open.
void ShowMessage(QWidget* parent, const QString& text);
// A yes/no question, its text shown as typed; Enter gives the default.
bool AskYesNo(QWidget* parent, const QString& title, const QString& question, bool defaultYes);

} // namespace loadpanel::console
