// A discharge program run from the window against the simulated module: started from the editor, shown in the
// menu bar's indicator and as step bands in the chart, its prompt answered in a dialog, polled all along, the
// module's commands guarded while it runs, and everything back as it was at its end.
#include "capacity_summary_dialog.h"
#include "capacity_view.h"
#include "chart_windows.h"
#include "guarded_controls.h"
#include "program_editor.h"
#include "program_view.h"
#include "registers.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QFile>
#include <QGraphicsRectItem>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <cstring>

using namespace loadpanel;
using Phase = runcontrol::ProgramController::Phase;

namespace {

template <typename T> T* TopLevel(const QString& objectName = QString()) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(widget);
            found != nullptr && found->isVisible() && (objectName.isEmpty() || found->objectName() == objectName)) {
            return found;
        }
    }
    return nullptr;
}

// CP at 5 W for a few seconds, a prompt, a rest, then the end.
capacity::Program CpPromptRest() {
    capacity::Program program;
    program.name = "window run";
    program.cutoffV = 2.8;
    capacity::ProgramStep cp;
    cp.kind = capacity::StepKind::kCp;
    cp.powerW = 5.0;
    cp.until.timeS = 6; // of the host's clock: a dozen readings
    capacity::ProgramStep prompt;
    prompt.kind = capacity::StepKind::kPrompt;
    prompt.text = "swap the cell";
    capacity::ProgramStep rest;
    rest.kind = capacity::StepKind::kRest;
    rest.until.timeS = 3;
    program.steps = {cp, prompt, rest};
    return program;
}

// The step bands the live chart draws: their labels, left to right.
QStringList ChartBands(QWidget* chart) {
    QStringList labels;
    std::vector<std::pair<qreal, QString>> found;
    for (QChartView* view : chart->findChildren<QChartView*>()) {
        for (QGraphicsItem* item : view->scene()->items()) {
            auto* rect = dynamic_cast<QGraphicsRectItem*>(item);
            if (rect != nullptr && rect->isVisible() && rect->data(0).isValid() && rect->rect().width() > 0) {
                found.emplace_back(rect->rect().left(), rect->data(0).toString());
            }
        }
    }
    std::sort(found.begin(), found.end());
    for (const auto& band : found) {
        labels << band.second;
    }
    return labels;
}

} // namespace

class ProgramWindowTest : public QObject {
    Q_OBJECT

private slots:
    void AProgramRunsFromTheEditorToItsEnd();
    void ThePromptsStopAndTheGuardsYesEndItCleanly();
};

void ProgramWindowTest::AProgramRunsFromTheEditorToItsEnd() {
    sim::SimOptions options;
    options.speed = 20;
    WindowFixture f(options);
    f.Window().resize(900, f.Window().height()); // a menu bar wide enough for the indicator's whole text
    QVERIFY(f.OpenPort());
    console::ProgramView& view = f.Window().ProgramRuns();
    runcontrol::ProgramController& runs = view.Controller();
    std::vector<runcontrol::ProgramOutcome> outcomes;
    QStringList problems;
    connect(&runs, &runcontrol::ProgramController::finished, this,
            [&](const runcontrol::ProgramOutcome& outcome, const QString& problem) {
                outcomes.push_back(outcome);
                problems << problem;
            });
    int stepsEnded = 0;
    connect(&runs, &runcontrol::ProgramController::stepEnded, this, [&stepsEnded] { ++stepsEnded; });
    QStringList asked;
    f.Window().Guarded().SetAsker([&](const QString& question) {
        asked << question;
        return false;
    });
    QWidget* chart = f.Window().Charts().ShowLive();
    QVERIFY(chart != nullptr);

    // 测试 → 放电程序…: the editor is modal, so it is filled in from inside its own event loop.
    bool started = false;
    QTimer::singleShot(200, this, [&] {
        auto* editor = TopLevel<console::ProgramEditor>();
        QVERIFY(editor != nullptr);
        editor->SetProgram(CpPromptRest());
        QVERIFY(editor->StartButton()->isEnabled());
        QTest::mouseClick(editor->StartButton(), Qt::LeftButton);
        started = true;
    });
    f.Window().findChild<QAction*>(QStringLiteral("ProgramAction"))->trigger();
    QVERIFY(started);

    // The CP step in the indicator, with what ends it, all of its text shown.
    QTRY_VERIFY_WITH_TIMEOUT(runs.CurrentPhase() == Phase::kRunning && runs.Progress().step == 0 &&
                                 !runs.Progress().nextEnd.isEmpty(),
                             10000);
    console::CapacityIndicator* indicator = f.Window().CapacityRuns().Indicator();
    QTRY_VERIFY_WITH_TIMEOUT(indicator->text().startsWith(QStringLiteral("程序 1/3 恒功率 CP")), 5000);
    QVERIFY(indicator->isVisible());
    const QFontMetrics metrics(indicator->font());
    QVERIFY2(metrics.horizontalAdvance(indicator->text()) <= indicator->contentsRect().width(),
             qPrintable(indicator->text()));
    QCOMPARE(indicator->toolTip(), view.IndicatorForms().first());

    // While it runs: the commands that would break it are off or ask, and the other run's item is off.
    QVERIFY(f.Window().RunGuard().Held());
    for (const char* name : {"Command2", "Command3", "Command4", "Text3", "Combo6"}) {
        QVERIFY2(!f.Find<QWidget>(name)->isEnabled(), name);
    }
    QVERIFY(!f.Window().findChild<QAction*>(QStringLiteral("CapacityTestAction"))->isEnabled());
    QVERIFY(!f.Window().findChild<QAction*>(QStringLiteral("ProgramAction"))->isEnabled());
    QVERIFY(f.Window().findChild<QAction*>(QStringLiteral("StopProgramAction"))->isEnabled());
    QTest::mouseClick(f.Button("Command_OK3"), Qt::LeftButton); // 停 止 asks; no: the program goes on
    QCOMPARE(asked, QStringList{runcontrol::RunGuard::Question()});

    // Its writes keep polling on: readings come all through the CP step, at about 5 W.
    QVERIFY(f.Window().Session().Acquiring());
    const std::size_t before = f.Window().Session().Readings().size();
    QTRY_VERIFY_WITH_TIMEOUT(f.Window().Session().Readings().size() >= before + 4, 5000);
    QVERIFY(f.Window().Session().Acquiring());
    QVERIFY(runs.Engine()->Writes() >= 1);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(f.Window().Session().Readings().back().PowerW() - 5.0) < 0.25, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(ChartBands(chart) == QStringList{"1 恒功率 CP"}, 5000);

    // The prompt: the output off, a dialog with the program's text; 继续 goes on.
    QTRY_VERIFY_WITH_TIMEOUT(view.Prompt() != nullptr && view.Prompt()->isVisible(), 20000);
    QVERIFY(view.Prompt()->findChild<QLabel*>(QStringLiteral("ProgramPromptText"))->text().contains("swap the cell"));
    QCOMPARE(runs.CurrentPhase(), Phase::kWaitingOperator);
    QTRY_COMPARE_WITH_TIMEOUT(f.Sim().Registers()[protocol::RegOutput], std::uint16_t{0}, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(indicator->text().contains(QStringLiteral("等待操作员")), 5000);
    QVERIFY(f.Window().Session().Acquiring());
    QTest::mouseClick(view.Prompt()->findChild<QPushButton*>(QStringLiteral("ProgramContinue")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(runs.Progress().step == 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(indicator->text().startsWith(QStringLiteral("程序 3/3 静置")), 5000);

    // The end: three steps, each a band in the chart in order, the output off, everything back.
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), std::size_t{1}, 60000);
    QCOMPARE(problems, QStringList{QString()});
    const runcontrol::ProgramOutcome& outcome = outcomes.front();
    QCOMPARE(outcome.cause, capacity::EndCause::kCompleted);
    QCOMPARE(outcome.steps.size(), std::size_t{3});
    QCOMPARE(stepsEnded, 3);
    QCOMPARE(view.Bands().size(), std::size_t{3});
    for (std::size_t i = 0; i < view.Bands().size(); ++i) {
        const console::ProgramBand& band = view.Bands()[i];
        QCOMPARE(band.step, int(i));
        QCOMPARE(band.startMs, double(outcome.steps[i].startMs));
        QCOMPARE(band.endMs, double(outcome.steps[i].endMs));
    }
    QTRY_COMPARE_WITH_TIMEOUT(ChartBands(chart), (QStringList{"1 恒功率 CP", "2 提示", "3 静置"}), 5000);
    QCOMPARE(f.Sim().Registers()[protocol::RegOutput], std::uint16_t{0});
    QVERIFY(!f.Window().RunGuard().Held());
    QVERIFY(!indicator->isVisible());
    QVERIFY(f.Window().findChild<QAction*>(QStringLiteral("ProgramAction"))->isEnabled());
    QVERIFY(f.Window().findChild<QAction*>(QStringLiteral("CapacityTestAction"))->isEnabled());
    QVERIFY(!f.Window().findChild<QAction*>(QStringLiteral("StopProgramAction"))->isEnabled());
    QVERIFY(f.Find<QWidget>("Command2")->isEnabled());
    // The data file marks each step's start.
    const QString base =
        QString::fromStdString(runs.Files().settings).chopped(int(std::strlen(capacity::kSettingsSuffix)));
    QFile data(base + QStringLiteral(".data.csv"));
    QVERIFY2(data.open(QIODevice::ReadOnly), qPrintable(data.fileName()));
    const QByteArray rows = data.readAll();
    for (const char* word : {"step_start:1", "step_start:2", "step_start:3"}) {
        QVERIFY2(rows.contains(word), word);
    }
    auto* summary = TopLevel<console::CapacitySummaryDialog>(QStringLiteral("ProgramSummary"));
    QVERIFY(summary != nullptr);
    summary->close();
    QVERIFY(f.Messages().Texts().isEmpty());
}

// Two ways out before the end: 停止程序 in a prompt, and yes to ON/OFF's question while a CP step draws current.
void ProgramWindowTest::ThePromptsStopAndTheGuardsYesEndItCleanly() {
    sim::SimOptions options;
    options.speed = 20;
    WindowFixture f(options);
    QVERIFY(f.OpenPort());
    console::ProgramView& view = f.Window().ProgramRuns();
    runcontrol::ProgramController& runs = view.Controller();
    std::vector<runcontrol::ProgramOutcome> outcomes;
    connect(&runs, &runcontrol::ProgramController::finished, this,
            [&](const runcontrol::ProgramOutcome& outcome, const QString&) { outcomes.push_back(outcome); });
    QStringList asked;
    f.Window().Guarded().SetAsker([&](const QString& question) {
        asked << question;
        return true;
    });
    const auto closeSummary = [] {
        if (auto* shown = TopLevel<console::CapacitySummaryDialog>(QStringLiteral("ProgramSummary"))) {
            shown->close();
        }
    };

    capacity::Program prompted = CpPromptRest();
    prompted.steps.erase(prompted.steps.begin()); // the prompt first
    view.StartProgram(prompted);
    QTRY_VERIFY_WITH_TIMEOUT(view.Prompt() != nullptr && view.Prompt()->isVisible(), 10000);
    QTest::mouseClick(view.Prompt()->findChild<QPushButton*>(QStringLiteral("ProgramPromptStop")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), std::size_t{1}, 10000);
    QCOMPARE(outcomes[0].cause, capacity::EndCause::kStopped);
    QCOMPARE(outcomes[0].endStep, 0);
    QVERIFY(!f.Window().RunGuard().Held());
    closeSummary();

    capacity::Program long_ = CpPromptRest();
    long_.steps[0].until.timeS = 3600;
    view.StartProgram(long_);
    QTRY_VERIFY_WITH_TIMEOUT(runs.CurrentPhase() == Phase::kRunning && runs.Progress().step == 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(f.Sim().Registers()[protocol::RegOutput], std::uint16_t{1}, 5000);
    QTest::mouseClick(f.Button("Command5"), Qt::LeftButton);
    QCOMPARE(asked, QStringList{runcontrol::RunGuard::Question()});
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), std::size_t{2}, 10000);
    QCOMPARE(outcomes[1].cause, capacity::EndCause::kStopped);
    QCOMPARE(outcomes[1].endStep, 0);
    QCOMPARE(f.Sim().Registers()[protocol::RegOutput], std::uint16_t{0});
    QVERIFY(!f.Window().RunGuard().Held());
    QVERIFY(f.Window().findChild<QAction*>(QStringLiteral("ProgramAction"))->isEnabled());
    closeSummary();
    QVERIFY(f.Messages().Texts().isEmpty());
}

QTEST_MAIN(ProgramWindowTest)
#include "tst_program_window.moc"
