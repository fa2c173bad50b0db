#pragma once
// Work the first paint does not need, run once the window has been painted, so that start-up shows the window
// first. A window that is never shown never runs it.

#include <QObject>

#include <functional>

class QWidget;

namespace loadpanel::console {

class AfterFirstPaint : public QObject {
    Q_OBJECT

public:
    // Owned by `window`; `work` runs from the event loop after its first paint, then the object goes.
    AfterFirstPaint(QWidget& window, std::function<void()> work);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> work_;
};

} // namespace loadpanel::console
