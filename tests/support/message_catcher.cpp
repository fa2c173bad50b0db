/*
 * Polls the top-level widgets every 20 ms from the event loop, which a modal box's own nested loop
 * keeps running, so even a blocking exec() gets dismissed.
 */
#include "message_catcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

MessageCatcher::MessageCatcher(QObject* parent) : QObject(parent) {
    poll_.setInterval(20);
    connect(&poll_, &QTimer::timeout, this, &MessageCatcher::Look);
    poll_.start();
}

void MessageCatcher::Look() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box == nullptr || !box->isVisible() || box->property("caught").toBool()) {
            continue;
        }
        // Marked before the click, so a box still visible at the next tick isn't recorded twice.
        box->setProperty("caught", true);
        texts_ << box->text();
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        if (ok == nullptr || box->buttons().size() != 1) {
            qFatal("a message box must have OK as its only button");
        }
        ok->click();
    }
}
