/*
 * Draws one chart line per data file and lists under the chart the captions of files that gave no
 * readings. Each call to Show throws the old chart away and builds a new one over an empty store,
 * then adds every readable file as a reference line.
 */
#include "cell_curves.h"

#include "curve_chart.h"
#include "data_file_reader.h"
#include "reading_summary.h"

#include <QFile>
#include <QLabel>
#include <QLegendMarker>
#include <QVBoxLayout>

namespace loadpanel::cellsview {

CellCurves::CellCurves(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)), note_(new QLabel) {
    layout_->setContentsMargins(0, 0, 0, 0);
    note_->setObjectName(QStringLiteral("CurvesNote"));
    note_->setWordWrap(true);
    layout_->addWidget(note_);
    // Builds an empty chart at once, so Chart() is not null after construction.
    Show({}, {});
}

CellCurves::~CellCurves() {
    chart_.reset(); // before the readings it draws
}

int CellCurves::Lines() const {
    return chart_ ? static_cast<int>(chart_->references()) : 0;
}

void CellCurves::Show(const QStringList& dataFiles, const QStringList& captions) {
    chart_.reset();
    // Each object is built on the one before it, so this order must stay.
    none_ = std::make_unique<protocol::MeasurementStore>();
    summary_ = std::make_unique<chart::ReadingSummary>(*none_);
    chart_ = std::make_unique<chart::CurveChart>(*summary_);
    // The chart's own line has no run here: out of the legend.
    QXYSeries* series = chart_->curve().series();
    for (QLegendMarker* marker : chart_->chart()->legend()->markers(series)) {
        marker->setVisible(false);
    }
    layout_->insertWidget(0, chart_->view(), 1);
    QStringList unread;
    for (int i = 0; i < dataFiles.size(); ++i) {
        std::vector<protocol::Measurement> readings;
        std::string error;
        if (dataFiles[i].isEmpty() ||
            !log::ReadDataFile(QFile::encodeName(dataFiles[i]).toStdString(), readings, error) || readings.empty()) {
            // value(i) gives an empty caption when the list is shorter than the files.
            unread << captions.value(i);
            continue;
        }
        auto store = std::make_unique<protocol::MeasurementStore>();
        for (const protocol::Measurement& m : readings) {
            store->Append(m);
        }
        // The chart takes ownership of the store here.
        chart_->AddReference(std::move(store), captions.value(i));
    }
    // One refresh after the loop covers all the added lines.
    chart_->Refresh();
    note_->setText(unread.isEmpty() ? QString() : tr("无数据文件：%1").arg(unread.join(tr("，"))));
    note_->setVisible(!unread.isEmpty());
}

} // namespace loadpanel::cellsview
