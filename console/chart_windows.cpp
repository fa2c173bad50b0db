/*
 * Builds chart windows through a factory loaded on first need: one over the session's live
 * readings, and one for each opened data file, which gets its own store of readings. Present puts
 * either kind in front. The windows are children of the owner, but the destructor deletes those
 * still open itself.
 */
#include "chart_windows.h"

#include "chart_loader.h"
#include "data_file_reader.h"
#include "message_box.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace loadpanel::console {

namespace {

chart::ChartHost Host() {
    return {[](QWidget* parent, const QString& text) { ShowMessage(parent, text); }};
}

void Present(QWidget* window) {
    // Comes before show(), because changing a window flag hides the widget.
    window->setWindowFlag(Qt::Window); // its own window, closed with the main one
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

ChartWindows::ChartWindows(const protocol::MeasurementStore& live, QWidget* owner)
    : QObject(owner), live_readings_(live), owner_(owner) {}

ChartWindows::~ChartWindows() {
    delete live_;
    // Windows opened from files delete themselves on closing, which leaves null entries here;
    // deleting those does nothing.
    for (const QPointer<QWidget>& window : files_) {
        delete window;
    }
}

// Only success is remembered: after a failure factory_ stays null, so the next request tries again
// and reports again.
chart::ChartFactory* ChartWindows::Factory() {
    if (factory_ == nullptr) {
        QString error;
        factory_ = chart::LoadChartFactory(error);
        if (factory_ == nullptr) {
            ShowMessage(owner_, tr("无法打开曲线窗口：\n%1").arg(error));
        }
    }
    return factory_;
}

QWidget* ChartWindows::ShowLive(const QString& folder, std::function<bool()> running,
                                std::function<QString()> logName) {
    // The arguments count only when the window is built. While it exists, a later call just brings
    // it forward and ignores them.
    if (live_ == nullptr) {
        chart::ChartFactory* factory = Factory();
        if (factory == nullptr) {
            return nullptr;
        }
        chart::ChartHost host = Host();
        host.folder = folder;
        host.running = std::move(running);
        host.logName = std::move(logName);
        // Copied here, so SetStepBands has to be called before the live window is first built to
        // have an effect on it.
        host.steps = bands_;
        live_ = factory->CreateChartWindow(live_readings_, nullptr, QString(), host, owner_);
    }
    Present(live_);
    return live_;
}

QWidget* ChartWindows::OpenDataFile(const QString& path) {
    std::vector<protocol::Measurement> readings;
    std::string error;
    if (!log::ReadDataFile(QFile::encodeName(path).toStdString(), readings, error)) {
        ShowMessage(owner_, QString::fromStdString(error));
        return nullptr;
    }
    if (readings.empty()) {
        ShowMessage(owner_, tr("数据文件中没有读数：%1").arg(path));
        return nullptr;
    }
    chart::ChartFactory* factory = Factory();
    if (factory == nullptr) {
        return nullptr;
    }
    auto store = std::make_unique<protocol::MeasurementStore>();
    for (const protocol::Measurement& m : readings) {
        store->Append(m);
    }
    // Taken before the move: the arguments below are evaluated in no fixed order, so *store there
    // could read an emptied pointer. Moving the pointer leaves the readings where they are, and
    // the reference stays valid.
    const protocol::MeasurementStore& shown = *store;
    chart::ChartHost host = Host();
    host.folder = QFileInfo(path).absolutePath(); // an export of it starts beside it
    QWidget* window = factory->CreateChartWindow(shown, std::move(store), QFileInfo(path).fileName(), host, owner_);
    window->setAttribute(Qt::WA_DeleteOnClose);
    files_.emplace_back(window);
    Present(window);
    return window;
}

void ChartWindows::ChooseDataFile(const QString& folder) {
    const QString path =
        QFileDialog::getOpenFileName(owner_, tr("打开数据"), folder, tr("数据文件 (*.data.csv);;所有文件 (*)"));
    if (!path.isEmpty()) {
        OpenDataFile(path);
    }
}

} // namespace loadpanel::console
