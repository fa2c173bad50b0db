#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

// Dismisses every message box the window opens and keeps its text, so tests can check what the operator
// would have read.
class MessageCatcher : public QObject {
public:
    MessageCatcher() {
        connect(&poll_, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts.append(box->text());
                box->accept();
            }
        });
        poll_.start(20);
    }
    QStringList texts;

private:
    QTimer poll_;
};
