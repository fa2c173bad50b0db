/*
 * Builds each box on the stack and runs it until it is answered, so the caller goes on only after
 * the operator's reply.
 */
#include "message_box.h"

#include <QMessageBox>

namespace loadpanel::console {

// Messages carry labels and file names the operator typed: never read as markup.
void ShowMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool AskYesNo(QWidget* parent, const QString& title, const QString& question, bool defaultYes) {
    QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("QuestionBox"));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
    // Escape or closing the box reports the No button, even when Yes is the default.
    return box.exec() == QMessageBox::Yes;
}

} // namespace loadpanel::console
