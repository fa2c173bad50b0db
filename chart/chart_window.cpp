/*
 * Joins two chart panes, which draw from one shared summary, to a tool bar, a readout label and a
 * timer. Timer ticks, a change of tab and the showing of the window all end in Refresh, which
 * passes them to the pane in front. An export renders that pane's view into memory first and then
 * goes through one common writing step. A reference file is read into a store of its own, which
 * the curve pane takes over.
 */
#include "chart_window.h"

#include "curve_chart.h"
#include "data_file_reader.h"
#include "export_file.h"
#include "time_chart.h"

#include <QAction>
#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QStatusBar>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

namespace loadpanel::chart {

namespace {

constexpr int kRefreshMs = 500; // at most twice a second

QString DataFileFilter() {
    return ChartWindow::tr("数据文件 (*.data.csv);;所有文件 (*)");
}

} // namespace

// store_ stays valid when the same store is handed over in owned, since moving a unique_ptr leaves
// the object it points to in place. The members are built in the order they are declared: the
// summary needs store_, and the panes need the summary.
ChartWindow::ChartWindow(const protocol::MeasurementStore& store, std::unique_ptr<protocol::MeasurementStore> owned,
                         const QString& fileName, ChartHost host, QWidget* parent)
    : QMainWindow(parent), owned_(std::move(owned)), fileName_(fileName), store_(store),
      summary_(std::make_unique<ReadingSummary>(store_)), host_(std::move(host)), time_(new TimeChart(*summary_, this)),
      curve_(new CurveChart(*summary_, this)), tabs_(new QTabWidget), tools_(addToolBar(QString())),
      readout_(new QLabel), refresh_(new QTimer(this)) {
    setObjectName(QStringLiteral("ChartWindow"));
    resize(960, 600);

    tabs_->setObjectName(QStringLiteral("ChartTabs"));
    tabs_->addTab(time_->view(), QString());
    tabs_->addTab(curve_->view(), QString());
    setCentralWidget(tabs_);

    tools_->setObjectName(QStringLiteral("ChartTools"));
    tools_->setMovable(false);
    // Actions start without text: source is kept beside each one for ShowTexts to translate. It
    // must be a string literal, because the bare pointer is stored and read again at a change of
    // language.
    auto add = [&](const char* name, const char* source, auto slot) {
        QAction* action = tools_->addAction(QString());
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, slot);
        actions_.emplace_back(action, source);
        return action;
    };
    add("ResetZoom", QT_TR_NOOP("复位缩放"), &ChartWindow::ResetZoom)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    QAction* elapsed = add("ElapsedTime", QT_TR_NOOP("经过时间"), [this](bool on) {
        time_->SetElapsed(on);
        Refresh();
    });
    elapsed->setCheckable(true);
    add("ExportPng", QT_TR_NOOP("导出 PNG…"), [this] {
        const QString path = ChooseExportPath(tr("导出 PNG"), tr("PNG 图片 (*.png)"), QStringLiteral("png"));
        if (!path.isEmpty()) {
            ExportPng(path);
        }
    });
    add("ExportSvg", QT_TR_NOOP("导出 SVG…"), [this] {
        const QString path = ChooseExportPath(tr("导出 SVG"), tr("SVG 图形 (*.svg)"), QStringLiteral("svg"));
        if (!path.isEmpty()) {
            ExportSvg(path);
        }
    });
    add("AddReference", QT_TR_NOOP("添加参考曲线…"), [this] {
        const QString path = QFileDialog::getOpenFileName(this, tr("添加参考曲线"), QString(), DataFileFilter());
        if (!path.isEmpty()) {
            AddReference(path);
        }
    });

    // An owned store gets no more readings, so it counts as finished from the start. Live readings
    // are finished once the host says it is not running; a host without that function is taken as
    // still running.
    time_->SetFinished([this] { return owned_ != nullptr || (host_.running && !host_.running()); });
    if (host_.steps) {
        time_->SetStepBands(host_.steps);
    }

    readout_->setObjectName(QStringLiteral("Readout"));
    statusBar()->addWidget(readout_, 1);
    for (ChartPane* pane : {static_cast<ChartPane*>(time_), static_cast<ChartPane*>(curve_)}) {
        connect(pane, &ChartPane::readoutChanged, readout_, &QLabel::setText);
    }
    // Both panes write to the same label, so the old pane's values have to go, and the pane now in
    // front has missed the ticks while it was hidden.
    connect(tabs_, &QTabWidget::currentChanged, this, [this] {
        readout_->clear();
        Refresh();
    });

    refresh_->setInterval(kRefreshMs);
    connect(refresh_, &QTimer::timeout, this, &ChartWindow::Refresh);
    refresh_->start();
    ShowTexts();
}

ChartWindow::~ChartWindow() {
    // The panes go first, with their views, while this is still a ChartWindow; the tabs say nothing of it.
    disconnect(tabs_, nullptr, this, nullptr);
    // Left to QObject, the panes would be deleted as children only after summary_ and owned_ were
    // gone, although they hold references into them. Deleting a child here also takes it off its
    // parent's list, so it is not deleted twice.
    delete time_;
    delete curve_;
}

// Tab 0 is the time chart because the constructor adds it first; ShowTexts counts on the same
// order.
ChartPane* ChartWindow::CurrentPane() const {
    return tabs_->currentIndex() == 0 ? static_cast<ChartPane*>(time_) : static_cast<ChartPane*>(curve_);
}

void ChartWindow::ShowTexts() {
    setWindowTitle(fileName_.isEmpty() ? tr("曲线") : tr("曲线 - %1").arg(fileName_));
    tabs_->setTabText(0, tr("时间曲线"));
    tabs_->setTabText(1, tr("放电曲线"));
    tools_->setWindowTitle(tr("曲线"));
    for (const auto& [action, source] : actions_) {
        action->setText(tr(source));
    }
    readout_->setAccessibleName(tr("读数"));
    readout_->clear(); // the pointer's next move shows it again
}

void ChartWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ShowTexts();
        time_->ShowTexts();
        curve_->ShowTexts();
    }
    QMainWindow::changeEvent(event);
}

void ChartWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The window already counts as visible here, so Refresh does its work now instead of at the
    // next tick, up to 500 ms later.
    Refresh();
}

void ChartWindow::Refresh() {
    if (isVisible()) {
        CurrentPane()->Refresh(); // the hidden tab catches up when it is chosen
    }
}

void ChartWindow::ResetZoom() {
    CurrentPane()->ResetRange();
}

// Nothing on the chart changes until the file has been read and found to hold at least one
// reading; either failure shows a message and returns false.
bool ChartWindow::AddReference(const QString& path) {
    std::vector<protocol::Measurement> readings;
    std::string error;
    if (!log::ReadDataFile(QFile::encodeName(path).toStdString(), readings, error)) {
        host_.showMessage(this, QString::fromStdString(error));
        return false;
    }
    if (readings.empty()) {
        host_.showMessage(this, tr("数据文件中没有读数：%1").arg(path));
        return false;
    }
    auto store = std::make_unique<protocol::MeasurementStore>();
    for (const protocol::Measurement& m : readings) {
        store->Append(m);
    }
    QString name = QFileInfo(path).fileName();
    // 9 is the length of ".data.csv", so "run1.data.csv" is shown as "run1"; a name with another
    // ending loses nothing.
    name.chop(name.endsWith(QStringLiteral(".data.csv")) ? 9 : 0);
    curve_->AddReference(std::move(store), name);
    tabs_->setCurrentWidget(curve_->view());
    return true;
}

QString ChartWindow::SuggestedExport(const QString& extension) const {
    QString name = host_.logName ? host_.logName() : QString();
    if (name.isEmpty()) {
        name = fileName_;
    }
    const QString view = CurrentPane() == time_ ? QStringLiteral("time") : QStringLiteral("curve");
    return SuggestedExportPath(host_.folder, name, view, extension);
}

QString ChartWindow::ChooseExportPath(const QString& title, const QString& filter, const QString& extension) {
    QFileDialog dialog(this, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(extension); // the dialog adds it, and asks before replacing that file
    dialog.selectFile(SuggestedExport(extension));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    return dialog.selectedFiles().constFirst();
}

bool ChartWindow::Export(const QString& path, const QByteArray& bytes) {
    const QString error = WriteExport(path, bytes);
    if (!error.isEmpty()) {
        host_.showMessage(this, tr("无法导出图片：%1（%2）").arg(path, error));
        return false;
    }
    return true;
}

bool ChartWindow::ExportPng(const QString& given) {
    const QString path = WithExtension(given, QStringLiteral("png"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    CurrentPane()->view()->grab().save(&buffer, "PNG");
    return Export(path, bytes);
}

bool ChartWindow::ExportSvg(const QString& given) {
    const QString path = WithExtension(given, QStringLiteral("svg"));
    QChartView* view = CurrentPane()->view();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(view->size());
    svg.setViewBox(QRect(QPoint(0, 0), view->size()));
    svg.setTitle(windowTitle());
    QPainter painter(&svg);
    view->render(&painter);
    // QSvgGenerator writes its document to the buffer when painting ends. Left to the painter's
    // destructor, that would happen after bytes had been read for the return value.
    painter.end();
    return Export(path, WithoutBreakLines(bytes));
}

} // namespace loadpanel::chart
