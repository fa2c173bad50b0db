// Writes the guide's pictures of discharge programs: the editor with an example program open, and the chart after
// a program on a small simulated cell (CP 5 W to 3.6 V, a rest, CP again to 3.4 V) with its steps shaded.
//   program_window_pictures OUTPUT_FOLDER [zh|en]   writes program_editor.png and program_chart.png (or _en.png)
#include "chart_windows.h"
#include "language.h"
#include "program_editor.h"
#include "program_file.h"
#include "program_view.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTest>

#include <cstdio>
#include <optional>

using namespace loadpanel;

namespace {

// The two CP steps end on their own voltages, 3.6 V and 3.4 V, which both lie above the program's
// 2.8 V cut-off. The voltage limits must keep that order for all three steps to get their turn and
// show as bands on the chart.
capacity::Program CpRestCp() {
    capacity::Program program;
    program.name = "CP 5 W, rest, CP 5 W";
    program.cutoffV = 2.8;
    capacity::ProgramStep cp;
    cp.kind = capacity::StepKind::kCp;
    cp.powerW = 5.0;
    cp.until.voltageBelowV = 3.6;
    capacity::ProgramStep rest;
    rest.kind = capacity::StepKind::kRest;
    // At speed 30 these 12 s are 360 s for the cell, six times the 60 s that main() sets as
    // relaxationS.
    rest.until.timeS = 12; // of the host's clock: the model's cell relaxes 30 times faster
    capacity::ProgramStep again = cp;
    again.until.voltageBelowV = 3.4;
    // Copied from the first step, so the kind and the power stay equal and only the voltage that
    // ends it differs.
    program.steps = {cp, rest, again};
    return program;
}

// Grabs the widget as it stands, without showing or sizing it, so the caller does both first. The
// picture's format follows from the extension in the name.
bool Save(QWidget* widget, const QDir& folder, const QString& name) {
    if (!widget->grab().save(folder.filePath(name))) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(name));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::optional<i18n::Language> language =
        argc == 3 ? i18n::LanguageOfCode(QString::fromLatin1(argv[2])) : i18n::Language::Chinese;
    // With a wrong argument count the language is still Chinese, so the count needs its own test.
    // An unknown code leaves the optional empty, and it must not be dereferenced below.
    if ((argc != 2 && argc != 3) || !language) {
        std::fprintf(stderr, "usage: program_window_pictures OUTPUT_FOLDER [zh|en]\n");
        return 2;
    }
    i18n::UseLanguage(*language);
    const QString suffix = *language == i18n::Language::English ? QStringLiteral("_en.png") : QStringLiteral(".png");
    const QDir folder(QString::fromLocal8Bit(argv[1]));

    {
        console::ProgramEditor editor(capacity::Program{});
        QString error;
        if (!editor.OpenFile(QStringLiteral(LOADPANEL_SOURCE_DIR "/docs/programs/ir_pulses.json"), error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        editor.resize(1100, 760);
        editor.show();
        editor.SelectStep(1);
        QTest::qWait(300);
        if (!Save(&editor, folder, QStringLiteral("program_editor") + suffix)) {
            return 1;
        }
    }

    // A small, fast cell keeps the wait short: near 3.7 V, 5 W draws about 1.35 A, which would
    // empty 0.4 Ah in some 18 minutes, or about 36 s at speed 30.
    sim::SimOptions options;
    options.speed = 30;
    options.capacityAh = 0.4;
    options.relaxationS = 60;
    WindowFixture f(options);
    f.Click("Command1");
    if (!f.Window().Session().PortIsOpen()) {
        std::fprintf(stderr, "the port did not open\n");
        return 1;
    }
    console::ProgramView& view = f.Window().ProgramRuns();
    runcontrol::ProgramController& runs = view.Controller();
    bool over = false;
    // Connected before the start, so that an early end is not missed. The flag says only that the
    // program ended, not why.
    QObject::connect(&runs, &runcontrol::ProgramController::finished, [&over] { over = true; });
    view.StartProgram(CpRestCp());
    QElapsedTimer waited;
    waited.start();
    // qWait() runs the event loop, which lets the simulation, the session and the signal proceed.
    // After five minutes the loop gives up and the run counts as failed.
    while (!over && waited.elapsed() < 5 * 60 * 1000) {
        QTest::qWait(500);
    }
    if (!over) {
        std::fprintf(stderr, "the program did not end\n");
        return 1;
    }
    f.Window().findChild<QAction*>(QStringLiteral("ChartAction"))->trigger();
    QWidget* chart = f.Window().Charts().Live();
    if (chart == nullptr || !QTest::qWaitForWindowExposed(chart)) {
        std::fprintf(stderr, "the chart was not shown\n");
        return 1;
    }
    // The wait after the resize gives the chart time to lay out and paint at its new size before
    // it is grabbed.
    chart->resize(1200, 720);
    QTest::qWait(1500);
    if (!Save(chart, folder, QStringLiteral("program_chart") + suffix)) {
        return 1;
    }
    std::printf("%zu readings, %zu steps\n", f.Window().Session().Readings().size(), view.Bands().size());
    return 0;
}
