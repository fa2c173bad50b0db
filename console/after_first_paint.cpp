#include "after_first_paint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace loadpanel::console {

AfterFirstPaint::AfterFirstPaint(QWidget& window, std::function<void()> work)
    : QObject(&window), work_(std::move(work)) {
    window.installEventFilter(this);
}

bool AfterFirstPaint::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        // Queued, so the paint and its flush to the screen finish first.
        QTimer::singleShot(0, this, [this] {
            const std::function<void()> work = std::move(work_);
            deleteLater();
            work();
        });
    }
    return false;
}

} // namespace loadpanel::console
