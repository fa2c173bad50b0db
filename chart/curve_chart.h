#pragma once
// The discharge curve: voltage against capacity (Ah), with other runs' curves from their data files laid over
// it as references, to compare two batteries.

#include "axis_steps.h"
#include "chart_pane.h"
#include "decimated_series.h"

#include <memory>
#include <vector>

class QValueAxis;

namespace loadpanel::chart {

class CurveChart : public ChartPane {
    Q_OBJECT
public:
    // The summary is caught up with its store before each redraw.
    explicit CurveChart(ReadingSummary& summary, QObject* parent = nullptr);
    ~CurveChart() override;
    void ShowTexts() override;

    void AddReference(std::unique_ptr<protocol::MeasurementStore> readings, const QString& name);
    const DecimatedSeries& curve() const { return *curve_; }
    std::size_t references() const { return references_.size(); }

protected:
    bool FollowData() override;
    std::pair<double, double> XRange() const override;
    void RebuildLines(double xFirst, double xLast, int columns) override;
    void EmptyLines() override;
    void UpdateLines() override;
    void GrowValueAxes() override;
    void ForgetRanges() override;
    bool ReadoutAt(QPointF chartPoint, qreal& crosshairX, QStringList& lines) const override;

private:
    struct Extent {
        std::size_t seen = 0;
        double maxCapacity = 0;
        double lowVoltage = INFINITY, highVoltage = -INFINITY;
        void Take(const protocol::MeasurementStore& store);
    };
    struct Reference;

    ReadingSummary& summary_;
    const protocol::MeasurementStore& store_;
    QValueAxis* capacity_;
    QValueAxis* voltage_;
    std::unique_ptr<DecimatedSeries> curve_;
    std::vector<std::unique_ptr<Reference>> references_;
    Extent extent_;
    AxisRange capacityRange_, voltageRange_;
};

} // namespace loadpanel::chart
