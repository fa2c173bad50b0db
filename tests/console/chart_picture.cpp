// Writes the guide's and the README's pictures of the chart after a discharge of the demo's module: the cell of
// --demo at its speed (20 times real time, about four minutes), 2 A down to a 3.00 V cut-off, which trips UVLO.
//   chart_picture OUTPUT_FOLDER [zh|en]   writes chart.png (over time), chart_curve.png (voltage over capacity),
//                                         chart_elapsed.png (over the time since the first reading) and
//                                         chart_export.png (the export dialog with its suggested name), or the same
//                                         with _en before .png in English
#include "chart_windows.h"
#include "language.h"
#include "registers.h"
#include "window_fixture.h"

#include <optional>
#include <string>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace loadpanel;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::optional<i18n::Language> language =
        argc == 3 ? i18n::LanguageOfCode(QString::fromLatin1(argv[2])) : i18n::Language::Chinese;
    if ((argc != 2 && argc != 3) || !language) {
        qCritical("usage: chart_picture OUTPUT_FOLDER [zh|en]");
        return 2;
    }
    i18n::UseLanguage(*language);
    const bool english = *language == i18n::Language::English;
    sim::SimOptions options;
    options.speed = 20.0; // as --demo
    WindowFixture f(options);
    f.Sim().SetRegister(protocol::RegSetCurrent, 2000); // mA
    f.Sim().SetRegister(protocol::RegSetVoltage, 300);  // 10 mV: 3.00 V
    f.Sim().SetRegister(protocol::RegSetPower, 2500);
    f.Click("Command1"); // by the session's state, which any language's caption follows
    if (!f.Window().Session().PortIsOpen()) {
        qCritical("the port did not open");
        return 1;
    }
    f.Click("Command_OK3"); // poll
    QTest::qWait(3000);
    f.Click("Command5"); // output on: the discharge begins
    f.Click("Command_OK3");
    const auto& readings = f.Window().Session().Readings();
    // Until the cut-off trips, and a little after.
    QElapsedTimer waited;
    waited.start();
    while ((readings.empty() || readings.back().status == 0) && waited.elapsed() < 10 * 60 * 1000) {
        QTest::qWait(500);
    }
    QTest::qWait(8000);
    f.Click("Command_OK3");

    f.Window().findChild<QAction*>(QStringLiteral("ChartAction"))->trigger();
    QWidget* chart = f.Window().Charts().Live();
    if (chart == nullptr || !QTest::qWaitForWindowExposed(chart)) {
        qCritical("the chart was not shown");
        return 1;
    }
    QTest::qWait(1200);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    auto* tabs = chart->findChild<QTabWidget*>(QStringLiteral("ChartTabs"));
    const std::pair<int, const char*> pictures[] = {{0, english ? "chart_en.png" : "chart.png"},
                                                    {1, english ? "chart_curve_en.png" : "chart_curve.png"}};
    auto save = [&folder](QWidget* widget, const char* name) {
        if (!widget->grab().save(folder.filePath(QString::fromLatin1(name)))) {
            qCritical("could not write %s", name);
            return false;
        }
        return true;
    };
    for (const auto& [tab, name] : pictures) {
        tabs->setCurrentIndex(tab);
        QTest::qWait(1200);
        if (!save(chart, name)) {
            return 1;
        }
    }
    tabs->setCurrentIndex(0);
    chart->findChild<QAction*>(QStringLiteral("ElapsedTime"))->trigger();
    QTest::qWait(1200);
    if (!save(chart, english ? "chart_elapsed_en.png" : "chart_elapsed.png")) {
        return 1;
    }
    // The export dialog as it opens, with the name and folder it suggests.
    bool saved = false;
    QTimer::singleShot(1500, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            saved = save(dialog, english ? "chart_export_en.png" : "chart_export.png");
            dialog->close();
        }
    });
    chart->findChild<QAction*>(QStringLiteral("ExportPng"))->trigger();
    if (!saved) {
        qCritical("the export dialog was not shown");
        return 1;
    }
    std::printf("%zu readings\n", readings.size());
    return 0;
}
