/*
 * Watches a combo box and its popup to learn whether an activated index came from the list or from
 * typed text. One flag carries the answer: editing the text sets it, and opening the popup,
 * turning the wheel or pressing a list key clears it.
 */
#include "list_choice.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

namespace loadpanel::console {

ListChoice::ListChoice(QComboBox* combo) : QObject(combo), combo_(combo) {
    if (QLineEdit* edit = combo->lineEdit()) {
        connect(edit, &QLineEdit::textEdited, this, [this] { typed_ = true; });
    }
    combo->installEventFilter(this);
    combo->view()->window()->installEventFilter(this); // the popup that holds the list
    connect(combo, &QComboBox::activated, this, [this](int index) {
        if (!typed_) {
            emit chosen(index);
        }
    });
}

bool ListChoice::eventFilter(QObject* watched, QEvent* event) {
    if (watched != combo_) {
        if (event->type() == QEvent::Show) {
            typed_ = false;
        }
    } else if (event->type() == QEvent::Wheel) {
        typed_ = false;
    } else if (event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            typed_ = false;
            break;
        default:
            break;
        }
    }
    // The base filter returns false, so the watched widget still handles the event.
    return QObject::eventFilter(watched, event);
}

void ShowInList(QComboBox* combo, const QString& text) {
    const int index = combo->findText(text, Qt::MatchExactly);
    if (index != combo->currentIndex()) {
        combo->setCurrentIndex(index);
    }
    // The text goes in last because a change of index rewrites the edit line; with no match, index
    // -1 would leave it empty.
    combo->setEditText(text);
}

} // namespace loadpanel::console
