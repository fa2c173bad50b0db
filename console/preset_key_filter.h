#pragma once

#include <QObject>

// Lets only "." and the digits be typed, or composed by an input method, into a preset box. Keys that type
// nothing (Delete, arrows, Home/End, selection) pass; every other typed character, Backspace included, is dropped.
class PresetKeyFilter : public QObject {
public:
    using QObject::QObject;

    static bool TypedTextAllowed(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
