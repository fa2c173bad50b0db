#include "link_label.h"

#include "message_box.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMouseEvent>

namespace loadpanel::console {

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
}

void LinkLabel::SetAddress(const QUrl& address) {
    address_ = address;
    setToolTip(FullAddress());
    ShowAddress();
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && address_.isValid() && !QDesktopServices::openUrl(address_)) {
        // No handler for the address: the operator can still open it by hand.
        ShowMessage(this, QCoreApplication::translate("LinkLabel", "无法打开，请手动打开：\n") + FullAddress());
    }
    QLabel::mousePressEvent(event);
}

void LinkLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    ShowAddress();
}

QString LinkLabel::FullAddress() const {
    return address_.isLocalFile() ? address_.toLocalFile() : address_.toDisplayString();
}

// The label shows a file by its name and a web page without its scheme, so no folder of the machine shows;
// the tooltip has the whole address. What is still too long is shortened in the middle.
void LinkLabel::ShowAddress() {
    QString text = address_.isLocalFile()
                       ? QFileInfo(address_.toLocalFile()).fileName()
                       : address_.toDisplayString(QUrl::RemoveScheme | QUrl::RemoveUserInfo | QUrl::StripTrailingSlash);
    if (text.startsWith(QStringLiteral("//"))) {
        text.remove(0, 2);
    }
    setText(fontMetrics().elidedText(text, Qt::ElideMiddle, qMax(width(), 1)));
}

} // namespace loadpanel::console
