#pragma once

#include <QObject>

namespace loadpanel::console {

// Lets only "." and the digits be typed, or composed by an input method, into a preset box, up to five
// characters. Keys that type nothing (Delete, arrows, Home/End, selection) pass; every other typed character,
// Backspace included, is dropped. The limit is the keyboard's: the program writes longer values in full.
class PresetKeyFilter : public QObject {
public:
    using QObject::QObject;

    static constexpr int kMaxTyped = 5;
    static bool TypedTextAllowed(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace loadpanel::console
