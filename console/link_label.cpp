#include "link_label.h"

#include <QDesktopServices>
#include <QMouseEvent>

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
}

void LinkLabel::SetAddress(const QUrl& address) {
    address_ = address;
    setToolTip(address.toDisplayString());
    ShowAddress();
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && address_.isValid()) {
        QDesktopServices::openUrl(address_);
    }
    QLabel::mousePressEvent(event);
}

void LinkLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    ShowAddress();
}

// A long file path is shortened in the middle so the label keeps its place; the tooltip has it all.
void LinkLabel::ShowAddress() {
    const QString text = address_.isLocalFile() ? address_.toLocalFile() : address_.toDisplayString();
    setText(fontMetrics().elidedText(text, Qt::ElideMiddle, qMax(width(), 1)));
}
