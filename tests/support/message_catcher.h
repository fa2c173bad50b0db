#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

// Watches for the window's message boxes, keeps their texts and dismisses each with OK.
class MessageCatcher : public QObject {
public:
    explicit MessageCatcher(QObject* parent = nullptr);

    const QStringList& Texts() const { return texts_; }
    void Clear() { texts_.clear(); }

private:
    void Look();

    QTimer poll_;
    QStringList texts_;
};
