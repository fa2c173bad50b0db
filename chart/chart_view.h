#pragma once
// A chart view the operator steers: a rubber band zooms to the rectangle drawn, the wheel zooms the time (or
// capacity) around the pointer, a drag with the right or middle button pans, and the keys do the same (arrows,
// + and -). Each of these says userChangedRange, so the chart stops choosing its own ranges until a reset. The
// pointer's place is reported for the readout. Each also says beforehand that the axes are about to move, and a
// resize says when it starts and when the new layout is done, so the lines can be emptied before Qt places
// their old points for the new range or size, and rebuilt before anything is painted.

#include <QChartView>

namespace loadpanel::chart {

class ChartView : public QChartView {
    Q_OBJECT
public:
    explicit ChartView(QChart* chart, QWidget* parent = nullptr);

    // The same steps the wheel and keys take, for tests and the keyboard: factor < 1 zooms in.
    void ZoomAround(QPointF chartPoint, qreal factor);
    void Pan(qreal dx, qreal dy);

signals:
    void rangeAboutToChange();
    void userChangedRange();
    void aboutToResize(bool widthChanges);
    void resized();                        // the chart laid out for the new size
    void pointerMoved(QPointF chartPoint); // in the chart's coordinates
    void pointerLeft();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointF ChartPoint(QPoint viewPoint) const;

    bool panning_ = false;
    QPoint panFrom_;
};

} // namespace loadpanel::chart
