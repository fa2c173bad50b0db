#pragma once

#include <QLabel>
#include <QUrl>

namespace loadpanel::console {

// A label showing an address in short; a click hands the address to the desktop (no shell involved), and says
// where to go when the desktop cannot open it.
class LinkLabel : public QLabel {
public:
    explicit LinkLabel(QWidget* parent = nullptr);

    void SetAddress(const QUrl& address);
    QUrl Address() const { return address_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowAddress();
    QString FullAddress() const;

    QUrl address_;
};

} // namespace loadpanel::console
