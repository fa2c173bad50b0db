// The chart from the main window, against the simulated module: the menu, nothing of Qt Charts before the first
// chart, series that fill while polling, a zoom that new readings leave alone, and data files opened.
#include "cell_library_store.h"
#include "chart_windows.h"
#include "data_file.h"
#include "result_store.h"
#include "window_fixture.h"

#include <QAction>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QWheelEvent>
#include <QtTest>

using loadpanel::console::frmmain;

using namespace loadpanel;

namespace {

// This test links Qt Charts itself, to look at the series; the program loads it with the plugin (and the
// program's own binary does not link it: tests/chart checks).
bool ChartPluginLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libloadpanel_chart.so");
}

QAction* Action(frmmain& w, const char* name) {
    auto* action = w.findChild<QAction*>(QString::fromLatin1(name));
    if (action == nullptr) {
        qFatal("no action %s", name);
    }
    return action;
}

QChartView* TimeView(QWidget* window) {
    return window->findChild<QChartView*>(QStringLiteral("TimeChartView"));
}

QXYSeries* Voltage(QWidget* window) {
    for (QAbstractSeries* series : TimeView(window)->chart()->series()) {
        if (series->objectName() == QLatin1String("voltage")) {
            return qobject_cast<QXYSeries*>(series);
        }
    }
    return nullptr;
}

std::pair<qint64, qint64> TimeRange(QWidget* window) {
    auto* axis = qobject_cast<QValueAxis*>(TimeView(window)->chart()->axes(Qt::Horizontal).first());
    return {std::llround(axis->min()), std::llround(axis->max())};
}

} // namespace

class TestConsoleChart : public QObject {
    Q_OBJECT

private slots:
    void menusSitAboveTheUntouchedPanel() {
        WindowFixture f;
        frmmain& w = f.Window();
        QMenuBar* bar = f.Find<QMenuBar>("MenuBar");
        QWidget* client = f.Find<QWidget>("ClientArea");
        QVERIFY(bar->geometry().bottom() < client->geometry().top());
        QCOMPARE(f.Find<QWidget>("Frame1")->parentWidget(), client);
        QCOMPARE(f.Find<QWidget>("Frame1")->geometry(), QRect(8, 8, 161, 321)); // as without a menu bar

        QAction* chart = Action(w, "ChartAction");
        QCOMPARE(chart->text(), QStringLiteral("曲线"));
        QCOMPARE(chart->shortcut(), QKeySequence(QStringLiteral("Ctrl+G")));
        QCOMPARE(qobject_cast<QMenu*>(chart->parent())->title(), QStringLiteral("视图"));
        QAction* open = Action(w, "OpenDataAction");
        QCOMPARE(open->text(), QStringLiteral("打开数据…"));
        QCOMPARE(qobject_cast<QMenu*>(open->parent())->title(), QStringLiteral("文件"));
        QStringList menus; // one bar
        for (const QAction* menu : bar->actions()) {
            menus << menu->text();
        }
        QCOMPARE(menus, (QStringList{QStringLiteral("文件"), QStringLiteral("视图"), QStringLiteral("测试"),
                                     QStringLiteral("电池库"), QStringLiteral("语言 / Language")}));
        QAction* cells = Action(w, "CellsAction");
        QCOMPARE(cells->text(), QStringLiteral("电池库…"));
        QCOMPARE(cells->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
        QCOMPARE(qobject_cast<QMenu*>(cells->parent())->title(), QStringLiteral("电池库"));
    }

    // One test in this program may open a chart first; this one does, and checks the rest stayed unloaded.
    void seriesFillWhilePollingAndAZoomStays() {
        WindowFixture f;
        frmmain& w = f.Window();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(f.OpenPort());
        f.Click("Command_OK3"); // poll
        QTRY_VERIFY_WITH_TIMEOUT(w.Session().Readings().size() >= 2, 5000);
        QVERIFY2(!ChartPluginLoaded(), "the chart was loaded before any chart was opened");
        QVERIFY(w.Charts().Live() == nullptr);

        w.activateWindow(); // a shortcut goes to the active window
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_G, Qt::ControlModifier);
        QWidget* chart = w.Charts().Live();
        QVERIFY(chart != nullptr);
        QVERIFY(chart->isVisible());
        QCOMPARE(chart->windowTitle(), QStringLiteral("曲线"));
        QVERIFY(ChartPluginLoaded());
        QVERIFY(QTest::qWaitForWindowExposed(chart));

        // Readings come in at two a second; the chart takes them in at most twice a second.
        QXYSeries* voltage = Voltage(chart);
        QVERIFY(voltage != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(voltage->count() >= 2, 3000);
        const int before = voltage->count();
        QTRY_VERIFY_WITH_TIMEOUT(voltage->count() > before, 3000);
        QCOMPARE(voltage->at(voltage->count() - 1).y(), w.Session().Readings().back().VoltageV());

        // The operator zooms with the wheel; the readings that follow leave that range alone.
        QChartView* view = TimeView(chart);
        const QPoint middle = view->viewport()->rect().center();
        QWheelEvent wheel(middle, view->viewport()->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->viewport(), &wheel);
        const auto zoomed = TimeRange(chart);
        const std::size_t readings = w.Session().Readings().size();
        QTRY_VERIFY_WITH_TIMEOUT(w.Session().Readings().size() >= readings + 3, 5000);
        QTest::qWait(600); // one more of the chart's refreshes
        QCOMPARE(TimeRange(chart), zoomed);

        // 视图 → 曲线 again brings back the same window.
        chart->close();
        Action(w, "ChartAction")->trigger();
        QCOMPARE(w.Charts().Live(), chart);
        QVERIFY(chart->isVisible());

        // Its exports start in the log folder.
        QString suggested;
        QVERIFY(QMetaObject::invokeMethod(chart, "SuggestedExport", Q_RETURN_ARG(QString, suggested),
                                          Q_ARG(QString, QStringLiteral("png"))));
        QCOMPARE(QFileInfo(suggested).absolutePath(), QDir(w.Session().AppFolderPath()).absolutePath());
        QCOMPARE(QFileInfo(suggested).fileName(), QStringLiteral("time.png"));
        f.Click("Command_OK3");
    }

    void aDataFileOpensInAWindowOfItsOwn() {
        WindowFixture f;
        const QString path = QDir(f.Folder()).filePath(QStringLiteral("cell-7.data.csv"));
        {
            std::string error;
            auto file = log::DataFile::Create(path.toStdString(), 1'767'604'023'000, false, error);
            QVERIFY2(file, error.c_str());
            for (int i = 0; i < 120; ++i) {
                protocol::Measurement m;
                m.acceptedMs = 1'767'604'023'000 + i * 500;
                m.voltage10mV = static_cast<std::uint16_t>(1250 - i);
                m.capacityMah = static_cast<std::uint32_t>(i * 3);
                m.outputOn = true;
                file->Append(m, "");
            }
        }
        QWidget* window = f.Window().Charts().OpenDataFile(path);
        QVERIFY(window != nullptr);
        QCOMPARE(window->windowTitle(), QStringLiteral("曲线 - cell-7.data.csv"));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE_WITH_TIMEOUT(Voltage(window)->count(), 120 + 0, 2000); // zoomed to a minute: every reading
        QVERIFY(f.Messages().Texts().isEmpty());

        // Not one of ours: the message names the line, and no window is made.
        const QString other = QDir(f.Folder()).filePath(QStringLiteral("other.csv"));
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("a,b,c\n1,2,3\n");
        file.close();
        QVERIFY(f.Window().Charts().OpenDataFile(other) == nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(f.Messages().Texts(),
                                  QStringList{QStringLiteral("不是本程序的数据文件：第 1 行不是数据文件的表头。")},
                                  3000);

        // A data file with no readings: a message, not an empty chart.
        const QString empty = QDir(f.Folder()).filePath(QStringLiteral("empty.data.csv"));
        {
            std::string error;
            QVERIFY2(log::DataFile::Create(empty.toStdString(), 1'767'604'023'000, false, error), error.c_str());
        }
        QVERIFY(f.Window().Charts().OpenDataFile(empty) == nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(f.Messages().Texts().size() == 2, 3000);
        QCOMPARE(f.Messages().Texts().last(), QStringLiteral("数据文件中没有读数：%1").arg(empty));
    }

    // 电池库 → 电池库… loads the Cells window's plugin, and with it Qt SQL, only when asked, and opens the library
    // the settings name; a second time brings back the same window.
    void theCellsMenuOpensTheLibraryOfTheSettings() {
        const auto loaded = [](const char* library) {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
        };
        QTemporaryDir dir;
        const QString library = dir.filePath(QStringLiteral("lab.sqlite"));
        WindowFixture f;
        frmmain& w = f.Window();
        const QString settings = QDir(f.ConfigFolder()).filePath("loadpanel/loadpanel.conf");
        QVERIFY(QDir().mkpath(QFileInfo(settings).absolutePath()));
        {
            QSettings file(settings, QSettings::IniFormat);
            file.setValue(QStringLiteral("cells/library"), library);
        }
        QVERIFY2(!loaded("libloadpanel_cells.so") && !loaded("libQt6Sql"), "loaded before the window was asked for");
        Action(w, "CellsAction")->trigger();
        auto* cells = w.findChild<QWidget*>(QStringLiteral("CellsWindow"));
        QVERIFY(cells != nullptr && cells->isVisible());
        QVERIFY2(cells->windowTitle().contains(library), qPrintable(cells->windowTitle()));
        QVERIFY(QFile::exists(library));
        QVERIFY(loaded("libloadpanel_cells.so"));
        Action(w, "CellsAction")->trigger();
        QCOMPARE(w.findChildren<QWidget*>(QStringLiteral("CellsWindow")).size(), 1);

        // A test that finishes goes into the library, and the open window shows it.
        QAbstractItemModel* table = cells->findChild<QTableView*>(QStringLiteral("CellTable"))->model();
        QCOMPARE(table->rowCount(), 0);
        capacity::Summary summary;
        summary.settings.label = "B7-001";
        summary.settings.currentA = 1.0;
        summary.settings.cutoffV = 3.0;
        summary.startMs = 1'800'000'000'000;
        summary.endMs = summary.startMs + 3'600'000;
        summary.capacityAh = 2.5;
        summary.reason = capacity::StopReason::kTripUvlo;
        const capacity::CapacityFiles files = capacity::CapacityFilesFor(dir.path().toStdString(), "B7-001_x");
        QFile written(QString::fromStdString(files.summary));
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.write(QByteArray::fromStdString(capacity::SummaryJson(summary)));
        written.close();
        StoreInCellLibrary(w, summary, files);
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 1, 30000);
        QCOMPARE(table->index(0, 0).data().toString(), QStringLiteral("B7-001"));

        // What asked for the store may go at once (a window closed just after its test): the result still goes in.
        summary.settings.label = "B7-002";
        const capacity::CapacityFiles second = capacity::CapacityFilesFor(dir.path().toStdString(), "B7-002_x");
        QFile secondFile(QString::fromStdString(second.summary));
        QVERIFY(secondFile.open(QIODevice::WriteOnly));
        secondFile.write(QByteArray::fromStdString(capacity::SummaryJson(summary)));
        secondFile.close();
        {
            QObject gone;
            cells::StoreRequest request;
            request.label = QStringLiteral("B7-002");
            request.summaryPath = QString::fromStdString(second.summary);
            QVERIFY(cells::StoreFinishedSummaryLater(request, cells::AutoStoreSettings(settings), &gone,
                                                     [](const QString&) { QFAIL("told after its context was gone"); }));
        }
        QTRY_COMPARE_WITH_TIMEOUT(
            [&] {
                QMetaObject::invokeMethod(cells, "ApplyFilter");
                return table->rowCount();
            }(),
            2, 30000);
    }
};

QTEST_MAIN(TestConsoleChart)
#include "tst_console_chart.moc"
