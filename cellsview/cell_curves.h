#pragma once
// A cell's results laid over each other: the chart's discharge curve (voltage against capacity), each result's
// data file one line of it, read by the chart's own data-file reader.

#include <QStringList>
#include <QWidget>

#include <memory>

namespace loadpanel::protocol {
class MeasurementStore;
}

namespace loadpanel::chart {
class CurveChart;
class ReadingSummary;
} // namespace loadpanel::chart

class QLabel;
class QVBoxLayout;

namespace loadpanel::cellsview {

class CellCurves : public QWidget {
    Q_OBJECT
public:
    explicit CellCurves(QWidget* parent = nullptr);
    ~CellCurves() override;

    // One line per data file, named by its caption; a file that cannot be read is named in the note under it.
    void Show(const QStringList& dataFiles, const QStringList& captions);
    chart::CurveChart* Chart() const { return chart_.get(); }
    int Lines() const;

private:
    std::unique_ptr<protocol::MeasurementStore> none_; // the chart's own run: none, only the results
    std::unique_ptr<chart::ReadingSummary> summary_;
    std::unique_ptr<chart::CurveChart> chart_;
    QVBoxLayout* layout_;
    QLabel* note_;
};

} // namespace loadpanel::cellsview
