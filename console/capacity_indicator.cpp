#include "capacity_indicator.h"

#include <QEvent>
#include <QMenuBar>

#include <algorithm>

namespace loadpanel::console {

namespace {

constexpr int kGap = 12; // between the last menu title and the indicator

} // namespace

CapacityIndicator::CapacityIndicator(QMenuBar& bar) : QLabel(&bar), bar_(bar) {
    setObjectName(QStringLiteral("TestIndicator"));
    setContentsMargins(0, 0, 8, 0);
    setTextFormat(Qt::PlainText); // a label is the operator's text, never markup
    hide();
    bar_.setCornerWidget(this, Qt::TopRightCorner);
    bar_.installEventFilter(this);
}

void CapacityIndicator::ShowForms(const QStringList& forms) {
    if (forms == forms_) {
        return;
    }
    forms_ = forms;
    Fit();
}

int CapacityIndicator::Room() const {
    int titlesEnd = 0;
    for (QAction* action : bar_.actions()) {
        if (action->isVisible()) {
            titlesEnd = std::max(titlesEnd, bar_.actionGeometry(action).right() + 1);
        }
    }
    return bar_.width() - titlesEnd - kGap;
}

void CapacityIndicator::Fit() {
    if (forms_.isEmpty()) {
        setToolTip(QString());
        clear();
        hide();
        return;
    }
    const QFontMetrics metrics(font());
    const int margins = contentsMargins().left() + contentsMargins().right();
    const int room = Room();
    QString shown = forms_.last();
    for (const QString& form : forms_) {
        if (metrics.horizontalAdvance(form) + margins <= room) {
            shown = form;
            break;
        }
    }
    setToolTip(forms_.first());
    const QSize before = sizeHint();
    setText(shown);
    // The bar places its corner widget only when its own items change: a new size is told to it again.
    if (isHidden() || sizeHint() != before) {
        show();
        bar_.setCornerWidget(this, Qt::TopRightCorner);
    }
}

bool CapacityIndicator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &bar_ && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange) &&
        !forms_.isEmpty()) {
        Fit();
    }
    return QLabel::eventFilter(watched, event);
}

} // namespace loadpanel::console
