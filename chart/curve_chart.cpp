/*
 * Draws voltage against capacity for the main store and for any references, each reference with
 * its own readings, summary and line on the same two axes. FollowData fits the capacity axis, then
 * RebuildLines thins every line for the range it is given, fits the voltage axis while the new
 * points are still held back, and shows them last. Extents cover all readings of a store, not just
 * the visible stretch, and the ranges last set are remembered so that an unchanged axis is left
 * alone.
 */
#include "curve_chart.h"

#include "legend_toggle.h"

#include <QLineSeries>
#include <QValueAxis>

#include <cmath>

namespace loadpanel::chart {

namespace {

constexpr protocol::MeasurementEvents kCurveBreaks = protocol::kEventGap | protocol::kEventClear;

const QColor kReferenceColors[] = {QColor(0x7f, 0x7f, 0x7f), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                                   QColor(0x17, 0xbe, 0xcf)};

} // namespace

struct CurveChart::Reference {
    // The order matters: summary is built on *readings, and members are destroyed in reverse, so
    // the summary goes before the store it refers to.
    std::unique_ptr<protocol::MeasurementStore> readings;
    std::unique_ptr<ReadingSummary> summary;
    std::unique_ptr<DecimatedSeries> line;
    Extent extent;
};

// seen is where the next call resumes: after 1000 readings, a store grown to 1010 costs ten steps.
// With no readings, lowVoltage stays at infinity above highVoltage, which GrowValueAxes takes as
// nothing to show.
void CurveChart::Extent::Take(const protocol::MeasurementStore& store) {
    for (; seen < store.size(); ++seen) {
        const protocol::Measurement& m = store[seen];
        maxCapacity = std::max(maxCapacity, m.CapacityAh());
        lowVoltage = std::min(lowVoltage, m.VoltageV());
        highVoltage = std::max(highVoltage, m.VoltageV());
    }
}

CurveChart::CurveChart(ReadingSummary& summary, QObject* parent)
    : ChartPane(parent), summary_(summary), store_(summary.store()), capacity_(new QValueAxis),
      voltage_(new QValueAxis) {
    view()->setObjectName(QStringLiteral("CurveChartView"));
    for (QValueAxis* axis : {capacity_, voltage_}) {
        axis->setLabelFormat(QStringLiteral("%g"));
        axis->setTickCount(6);
        axis->setRange(0, 1);
    }
    chart()->addAxis(capacity_, Qt::AlignBottom);
    chart()->addAxis(voltage_, Qt::AlignLeft);
    QLineSeries* series = AddLine(QStringLiteral("curve"), QColor(0x1f, 0x77, 0xb4), capacity_, voltage_);
    curve_ = std::make_unique<DecimatedSeries>(series, Quantity::Capacity, Quantity::Voltage, kCurveBreaks);
    ShowTexts();
    LetLegendToggle(chart(), [] {});
    Build();
}

// Defined here because deleting the references needs the complete Reference type, which the header
// only declares.
CurveChart::~CurveChart() = default;

// A reference keeps its file's name.
void CurveChart::ShowTexts() {
    capacity_->setTitleText(tr("容量 Ah"));
    voltage_->setTitleText(tr("电压 V"));
    curve_->series()->setName(tr("放电曲线"));
}

void CurveChart::AddReference(std::unique_ptr<protocol::MeasurementStore> readings, const QString& name) {
    auto reference = std::make_unique<Reference>();
    // Colours repeat after four: the fifth reference finds 4 % 4 = 0 and gets the first colour
    // again.
    QLineSeries* series =
        AddLine(QStringLiteral("reference"), kReferenceColors[references_.size() % std::size(kReferenceColors)],
                capacity_, voltage_);
    series->setName(name);
    // Taken once, as nothing is appended to a reference's readings afterwards; UpdateLines leaves
    // references alone for the same reason.
    reference->extent.Take(*readings);
    reference->readings = std::move(readings);
    reference->summary = std::make_unique<ReadingSummary>(*reference->readings);
    reference->line = std::make_unique<DecimatedSeries>(series, Quantity::Capacity, Quantity::Voltage, kCurveBreaks);
    references_.push_back(std::move(reference));
    LetLegendToggle(chart(), [] {});
    ResetRange();
}

std::pair<double, double> CurveChart::XRange() const {
    return {capacity_->min(), capacity_->max()};
}

bool CurveChart::FollowData() {
    extent_.Take(store_);
    double maxCapacity = extent_.maxCapacity;
    for (const auto& reference : references_) {
        maxCapacity = std::max(maxCapacity, reference->extent.maxCapacity);
    }
    if (extent_.seen == 0 && references_.empty()) {
        return false;
    }
    // While every capacity is still 0, the floor of 0.001 Ah keeps the range from having no width.
    const AxisRange grown = GrowRange(capacityRange_, 0, std::max(maxCapacity, 0.001));
    if (grown == capacityRange_) {
        return false;
    }
    capacityRange_ = grown;
    capacity_->setRange(grown.low, grown.high);
    return true;
}

void CurveChart::RebuildLines(double xFirst, double xLast, int columns) {
    summary_.CatchUp();
    curve_->Decimate(summary_, xFirst, xLast, columns);
    for (const auto& reference : references_) {
        reference->line->Decimate(*reference->summary, xFirst, xLast, columns);
    }
    // Once the user has chosen a range, the voltage axis stays where it was put.
    if (!UserRange()) {
        GrowValueAxes();
    }
    curve_->Show();
    for (const auto& reference : references_) {
        reference->line->Show();
    }
}

void CurveChart::EmptyLines() {
    curve_->Empty();
    for (const auto& reference : references_) {
        reference->line->Empty();
    }
}

void CurveChart::UpdateLines() {
    summary_.CatchUp();
    curve_->Update(summary_);
}

void CurveChart::GrowValueAxes() {
    extent_.Take(store_);
    double low = extent_.lowVoltage;
    double high = extent_.highVoltage;
    for (const auto& reference : references_) {
        low = std::min(low, reference->extent.lowVoltage);
        high = std::max(high, reference->extent.highVoltage);
    }
    if (low > high) {
        return;
    }
    const AxisRange grown = GrowRange(voltageRange_, low, high);
    if (grown != voltageRange_) {
        voltageRange_ = grown;
        voltage_->setRange(grown.low, grown.high);
    }
}

void CurveChart::ForgetRanges() {
    capacityRange_ = {};
    voltageRange_ = {};
}

// Searches the points drawn for the main curve, so the crosshair snaps to one of them: with points
// at 1.20 and 1.30 Ah and the pointer at 1.26, it goes to 1.30. Each point is looked at because
// capacity need not rise along the line. On a tie the earlier point wins; with no points it
// returns false and leaves the outputs untouched.
bool CurveChart::ReadoutAt(QPointF chartPoint, qreal& crosshairX, QStringList& lines) const {
    const QPointF value = chart()->mapToValue(chartPoint, curve_->series());
    const Point* nearest = nullptr;
    for (const Point& p : curve_->points()) {
        if (!IsBreak(p) && (nearest == nullptr || std::abs(p.x - value.x()) < std::abs(nearest->x - value.x()))) {
            nearest = &p;
        }
    }
    if (nearest == nullptr) {
        return false;
    }
    crosshairX = chart()->mapToPosition(QPointF(nearest->x, nearest->y), curve_->series()).x();
    lines << tr("容量 %1 Ah").arg(QString::number(nearest->x, 'f', 3))
          << tr("电压 %1 V").arg(QString::number(nearest->y, 'f', 2));
    return true;
}

} // namespace loadpanel::chart
