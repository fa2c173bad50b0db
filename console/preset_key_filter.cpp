#include "preset_key_filter.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace loadpanel::console {

bool PresetKeyFilter::TypedTextAllowed(const QString& text) {
    for (const QChar c : text) {
        if (c != QLatin1Char('.') && (c < QLatin1Char('0') || c > QLatin1Char('9'))) {
            return false;
        }
    }
    return true;
}

namespace {
// Whether the box still has room for the text, once what is selected has been typed over.
bool Fits(QObject* watched, const QString& text) {
    const auto* box = qobject_cast<QLineEdit*>(watched);
    return box == nullptr || text.isEmpty() ||
           box->text().size() - box->selectedText().size() + text.size() <= PresetKeyFilter::kMaxTyped;
}
} // namespace

bool PresetKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::InputMethod) { // text composed by an input method is typed text too
        const QString committed = static_cast<QInputMethodEvent*>(event)->commitString();
        return !TypedTextAllowed(committed) || !Fits(watched, committed);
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
    return !TypedTextAllowed(key->text()) || !Fits(watched, key->text());
}

} // namespace loadpanel::console
