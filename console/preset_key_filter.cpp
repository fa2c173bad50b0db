#include "preset_key_filter.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

bool PresetKeyFilter::TypedTextAllowed(const QString& text) {
    for (const QChar c : text) {
        if (c != QLatin1Char('.') && (c < QLatin1Char('0') || c > QLatin1Char('9'))) {
            return false;
        }
    }
    return true;
}

bool PresetKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::InputMethod) { // text composed by an input method is typed text too
        return !TypedTextAllowed(static_cast<QInputMethodEvent*>(event)->commitString());
    }
    if (event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // Some platforms attach DEL or TAB to these keys; they edit or move focus, they type nothing.
    if (key->text().isEmpty() || key->key() == Qt::Key_Delete || key->key() == Qt::Key_Tab ||
        key->key() == Qt::Key_Backtab) {
        return false;
    }
    return !TypedTextAllowed(key->text());
}
