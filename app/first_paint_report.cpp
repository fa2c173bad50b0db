/*
 * Prints one line at the watched object's first paint event, then stops watching.
 */
#include "first_paint_report.h"

#include <QEvent>

#include <cstdio>

namespace loadpanel::app {

FirstPaintReport::FirstPaintReport(QObject* watched) : QObject(watched) {
    watched->installEventFilter(this);
}

bool FirstPaintReport::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        std::printf("%s\n", kReportShownLine);
        std::fflush(stdout);
        watched->removeEventFilter(this);
    }
    // False lets the paint go on to the watched object, which still has to draw itself.
    return false;
}

} // namespace loadpanel::app
