/*
 * Connects legend entries so that a click flips the visibility of the entry's series, redraws the
 * entry to match and then calls the caller's function.
 */
#include "legend_toggle.h"

#include <QLegend>
#include <QLegendMarker>

namespace loadpanel::chart {

namespace {

void ShowState(QLegendMarker* marker) {
    const bool on = marker->series()->isVisible();
    // Qt Charts hides an entry together with its series, so it has to be shown again after each
    // toggle.
    marker->setVisible(true);
    QColor label = marker->labelBrush().color();
    label.setAlphaF(on ? 1.0f : 0.4f);
    marker->setLabelBrush(label);
    QBrush brush = marker->brush();
    QColor fill = brush.color();
    fill.setAlphaF(on ? 1.0f : 0.25f);
    brush.setColor(fill);
    marker->setBrush(brush);
}

void ToggleSeries(QChart* chart, QAbstractSeries* series) {
    series->setVisible(!series->isVisible());
    for (QLegendMarker* marker : chart->legend()->markers(series)) {
        ShowState(marker);
    }
}

} // namespace

void LetLegendToggle(QChart* chart, std::function<void()> afterToggle) {
    for (QLegendMarker* marker : chart->legend()->markers()) {
        if (marker->property("toggles").toBool()) {
            continue; // already connected; a series added later gets its own
        }
        // The flag sits on the entry itself; a second connection would toggle twice a click and so
        // change nothing.
        marker->setProperty("toggles", true);
        QObject::connect(marker, &QLegendMarker::clicked, chart, [chart, marker, afterToggle] {
            ToggleSeries(chart, marker->series());
            afterToggle();
        });
    }
}

} // namespace loadpanel::chart
