// A discharge program run from the window against the simulated module: started from the editor, shown in the
// menu bar's indicator and as step bands in the chart, its prompt answered in a dialog, polled all along, the
// module's commands guarded while it runs, and everything back as it was at its end.
#include "broker_fixture.h"
#include "broker_link.h"
#include "capacity_files.h"
#include "capacity_summary_dialog.h"
#include "capacity_view.h"
#include "chart_windows.h"
#include "data_file.h"
#include "guarded_controls.h"
#include "new_file.h"
#include "program_editor.h"
#include "program_file.h"
#include "program_outcome.h"
#include "program_view.h"
#include "registers.h"
#include "result_store.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QGraphicsRectItem>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <cstring>

using namespace loadpanel;
using Phase = runcontrol::ProgramController::Phase;

namespace {

// Looks through the application's top-level widgets for a visible T and returns the first, or
// nullptr when there is none. An empty name matches any object name. Hidden widgets are passed
// over, so a dialog that was closed but still exists does not count as shown. Callers that merely
// tidy up test the result for null.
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
    // The tests lean on this order: index 0 is the CP step, 1 the prompt, 2 the rest. One test
    // drops the first entry to begin at the prompt, another lengthens steps[0].
    program.steps = {cp, prompt, rest};
    return program;
}

// The window's bench on a broker started for the test.
void PublishOn(WindowFixture& f, const mqtt::testing::Broker& broker, const std::string& bench) {
    // The Qt Test macros below leave just this function when they fail: the failure is recorded,
    // but the calling test carries on with its next line. They also need a void return type here.
    mqtt::StoredBroker stored;
    stored.enabled = true;
    stored.url = QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.Port());
    // The parse answers with an error text, empty on success, and fills in stored.settings. The
    // bench name is put into those same settings afterwards, and it becomes the second level of
    // the topics the tests subscribe to.
    QVERIFY(mqtt::ParseBrokerUrl(stored.url.toStdString(), stored.settings).empty());
    stored.settings.bench = bench;
    QCOMPARE(f.Window().Broker().Apply(stored), QString());
}

// The "event" words of a module's event topic, in the order they came.
QStringList EventWords(mqtt::testing::Subscriber& sub, const QString& topic) {
    QStringList words;
    for (const auto& message : sub.On(topic)) {
        // A message without an "event" value adds an empty string, so the list keeps one entry per
        // message; a caller interested in certain words filters the list itself.
        words << message.Json().value("event").toString();
    }
    return words;
}

// The step numbers in the messages count from 1, which leaves 0 free to mean any step. With no
// match the result is an empty object: callers poll on isEmpty(), and a value() chain on it yields
// an empty string instead of failing.
QJsonObject FirstEvent(mqtt::testing::Subscriber& sub, const QString& topic, const QString& word, int step = 0) {
    for (const auto& message : sub.On(topic)) {
        const QJsonObject json = message.Json();
        if (json.value("event").toString() == word && (step == 0 || json.value("step").toInt() == step)) {
            return json;
        }
    }
    return {};
}

// The step bands the live chart draws: their labels, left to right.
QStringList ChartBands(QWidget* chart) {
    QStringList labels;
    std::vector<std::pair<qreal, QString>> found;
    for (QChartView* view : chart->findChildren<QChartView*>()) {
        for (QGraphicsItem* item : view->scene()->items()) {
            auto* rect = dynamic_cast<QGraphicsRectItem*>(item);
            // A band is told from the chart's other rectangles by the label kept in its data slot
            // 0. Rectangles that are hidden or have no width are left out, since nothing of them
            // would be seen.
            if (rect != nullptr && rect->isVisible() && rect->data(0).isValid() && rect->rect().width() > 0) {
                found.emplace_back(rect->rect().left(), rect->data(0).toString());
            }
        }
    }
    // A scene lists its items by stacking, not by position, so the pairs are sorted by left edge
    // first and by label where two edges are equal.
    std::sort(found.begin(), found.end());
    for (const auto& band : found) {
        labels << band.second;
    }
    return labels;
}

} // namespace

// Qt Test runs the private slots one after another in the order declared. Each builds its own
// WindowFixture, so the simulated module, the window and the temporary folders are fresh for every
// test.
class ProgramWindowTest : public QObject {
    Q_OBJECT

private slots:
    void AProgramRunsFromTheEditorToItsEnd();
    void ThePromptsStopAndTheGuardsYesEndItCleanly();
    void AProgramIsPublishedAndStoredInTheCellLibrary();
    void ABrokerStartedDuringAProgramIsToldOfItAndItsStep();
    void AProgramACrashLeftIsOfferedAsAProgram();
    void ALibraryThatCannotBeWrittenIsAWarning();
};

// Runs the three steps once through the real user path: menu action, editor, indicator, guard,
// prompt dialog, chart and data file. The finished and stepEnded signals are collected in local
// variables, which the checks at the end compare with the view's bands.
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
    // Replaces the question box with a recorder that answers no. The click on the stop button
    // further down must therefore leave the program running, and the list shows how many times the
    // question came.
    f.Window().Guarded().SetAsker([&](const QString& question) {
        asked << question;
        return false;
    });
    QWidget* chart = f.Window().Charts().ShowLive();
    QVERIFY(chart != nullptr);

    // 测试 → 放电程序…: the editor is modal, so it is filled in from inside its own event loop.
    bool started = false;
    // Must be set up before the action is triggered, because trigger() does not return until the
    // modal editor closes. A failed QVERIFY in here leaves just the lambda, so started stays false
    // and the check after trigger() fails the test too.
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
    // Progress() counts steps from 0 and the indicator from 1: step 0 of three reads 1/3, and the
    // rest, step 2, reads 3/3.
    QTRY_VERIFY_WITH_TIMEOUT(indicator->text().startsWith(QStringLiteral("程序 1/3 恒功率 CP")), 5000);
    QVERIFY(indicator->isVisible());
    // Measures the text in the indicator's own font against the space inside its margins, so a
    // caption that is cut off fails even though text() would still return it whole.
    const QFontMetrics metrics(indicator->font());
    QVERIFY2(metrics.horizontalAdvance(indicator->text()) <= indicator->contentsRect().width(),
             qPrintable(indicator->text()));
    QCOMPARE(indicator->toolTip(), view.IndicatorForms().first());

    // While it runs: the commands that would break it are off or ask, and the other run's item is off.
    QVERIFY(f.Window().RunGuard().Held());
    // These are looked up by object name through Find, which aborts the run when a name does not
    // exist, so a renamed control cannot pass unnoticed as a disabled one.
    for (const char* name : {"Command2", "Command3", "Command4", "Text3", "Combo6"}) {
        QVERIFY2(!f.Find<QWidget>(name)->isEnabled(), name);
    }
    QVERIFY(!f.Window().findChild<QAction*>(QStringLiteral("CapacityTestAction"))->isEnabled());
    QVERIFY(!f.Window().findChild<QAction*>(QStringLiteral("ProgramAction"))->isEnabled());
    QVERIFY(f.Window().findChild<QAction*>(QStringLiteral("StopProgramAction"))->isEnabled());
    QTest::mouseClick(f.Button("Command_OK3"), Qt::LeftButton); // 停 止 asks; no: the program goes on
    // Comparing the whole list also shows that nothing else asked a question up to here, the start
    // from the editor included.
    QCOMPARE(asked, QStringList{runcontrol::RunGuard::Question()});

    // Its writes keep polling on: readings come all through the CP step, at about 5 W.
    QVERIFY(f.Window().Session().Acquiring());
    // Growth is counted from this moment, so readings taken before the step settled do not help:
    // with 10 before, 14 are needed within the five seconds.
    const std::size_t before = f.Window().Session().Readings().size();
    QTRY_VERIFY_WITH_TIMEOUT(f.Window().Session().Readings().size() >= before + 4, 5000);
    QVERIFY(f.Window().Session().Acquiring());
    QVERIFY(runs.Engine()->Writes() >= 1);
    // The wait above guarantees at least four readings, so back() has something to return. The
    // latest power has to lie strictly between 4.75 W and 5.25 W; it is polled because the first
    // readings may come before the load has settled.
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(f.Window().Session().Readings().back().PowerW() - 5.0) < 0.25, 5000);
    // One band alone while the first step runs: the steps still to come are not drawn in advance.
    QTRY_VERIFY_WITH_TIMEOUT(ChartBands(chart) == QStringList{"1 恒功率 CP"}, 5000);

    // The prompt: the output off, a dialog with the program's text; 继续 goes on.
    QTRY_VERIFY_WITH_TIMEOUT(view.Prompt() != nullptr && view.Prompt()->isVisible(), 20000);
    QVERIFY(view.Prompt()->findChild<QLabel*>(QStringLiteral("ProgramPromptText"))->text().contains("swap the cell"));
    QCOMPARE(runs.CurrentPhase(), Phase::kWaitingOperator);
    // Reads the register in the simulated module itself, not what the window believes. QCOMPARE
    // wants the same type on both sides, hence the explicit std::uint16_t. It is polled because
    // the dialog may be up before the write has reached the module.
    QTRY_COMPARE_WITH_TIMEOUT(f.Sim().Registers()[protocol::RegOutput], std::uint16_t{0}, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(indicator->text().contains(QStringLiteral("等待操作员")), 5000);
    // Waiting for the operator must not stop the polling, so readings go on coming while the
    // output is off.
    QVERIFY(f.Window().Session().Acquiring());
    QTest::mouseClick(view.Prompt()->findChild<QPushButton*>(QStringLiteral("ProgramContinue")), Qt::LeftButton);
    // Step 2 is the rest, counted from 0; the prompt was step 1.
    QTRY_VERIFY_WITH_TIMEOUT(runs.Progress().step == 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(indicator->text().startsWith(QStringLiteral("程序 3/3 静置")), 5000);

    // The end: three steps, each a band in the chart in order, the output off, everything back.
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), std::size_t{1}, 60000);
    // A list holding one empty string says two things at once: finished came once, and it carried
    // no problem text.
    QCOMPARE(problems, QStringList{QString()});
    const runcontrol::ProgramOutcome& outcome = outcomes.front();
    QCOMPARE(outcome.cause, capacity::EndCause::kCompleted);
    QCOMPARE(outcome.steps.size(), std::size_t{3});
    // The prompt counts as a step that ends like the others, so three steps give three stepEnded
    // signals as well as three bands.
    QCOMPARE(stepsEnded, 3);
    QCOMPARE(view.Bands().size(), std::size_t{3});
    for (std::size_t i = 0; i < view.Bands().size(); ++i) {
        // Each band has to carry the very times of its step in the outcome, so the chart and the
        // stored result cannot drift apart. Band steps count from 0, although their labels start
        // at 1.
        const console::ProgramBand& band = view.Bands()[i];
        QCOMPARE(band.step, int(i));
        QCOMPARE(band.startMs, double(outcome.steps[i].startMs));
        QCOMPARE(band.endMs, double(outcome.steps[i].endMs));
    }
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments; the list with one label above needs none.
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
    // The run's files share one stem. The settings path without its suffix gives that stem, and
    // the data file's ending is added to it.
    QFile data(base + QStringLiteral(".data.csv"));
    QVERIFY2(data.open(QIODevice::ReadOnly), qPrintable(data.fileName()));
    const QByteArray rows = data.readAll();
    for (const char* word : {"step_start:1", "step_start:2", "step_start:3"}) {
        QVERIFY2(rows.contains(word), word);
    }
    // The summary is found by object name as well as by type. Closing it leaves no visible summary
    // for a later TopLevel call to pick up.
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
        // Answers yes this time, so a guarded command goes through and ends the program.
        return true;
    });
    // Tolerates a missing dialog: the summary is not what this test checks, it just must not stay
    // open into the next run.
    const auto closeSummary = [] {
        if (auto* shown = TopLevel<console::CapacitySummaryDialog>(QStringLiteral("ProgramSummary"))) {
            shown->close();
        }
    };

    capacity::Program prompted = CpPromptRest();
    // With the CP step gone the prompt has index 0, which is why endStep is expected to be 0
    // below.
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
    // An hour, far beyond the waits of this test, so the step cannot reach its own time limit and
    // the stop must come from the button.
    long_.steps[0].until.timeS = 3600;
    view.StartProgram(long_);
    QTRY_VERIFY_WITH_TIMEOUT(runs.CurrentPhase() == Phase::kRunning && runs.Progress().step == 0, 10000);
    // Waits until the module's output is really on, so that the click meets a running load and the
    // zero checked afterwards shows a change.
    QTRY_COMPARE_WITH_TIMEOUT(f.Sim().Registers()[protocol::RegOutput], std::uint16_t{1}, 5000);
    QTest::mouseClick(f.Button("Command5"), Qt::LeftButton);
    // The list covers both runs. One entry means that stopping from the prompt dialog asked
    // nothing and ON/OFF asked once.
    QCOMPARE(asked, QStringList{runcontrol::RunGuard::Question()});
    // The vector still holds the first run's outcome, so the second one is awaited as size 2 and
    // read at index 1.
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), std::size_t{2}, 10000);
    QCOMPARE(outcomes[1].cause, capacity::EndCause::kStopped);
    QCOMPARE(outcomes[1].endStep, 0);
    // Compared at once, without polling: by the time finished is emitted the output must already
    // be off.
    QCOMPARE(f.Sim().Registers()[protocol::RegOutput], std::uint16_t{0});
    QVERIFY(!f.Window().RunGuard().Held());
    QVERIFY(f.Window().findChild<QAction*>(QStringLiteral("ProgramAction"))->isEnabled());
    closeSummary();
    QVERIFY(f.Messages().Texts().isEmpty());
}

// The test bodies further down still run, since the class declares their slots and main finds them
// through the meta-object. The moc include supplies that meta-object, which a Q_OBJECT class
// defined in a .cpp file needs.
QTEST_MAIN(ProgramWindowTest)
#include "tst_program_window.moc"

// As loadctl run does: the program's start and end as a test's, each step's start and end, and the step in the
// state while it runs; at its end the result in the cell library against its label.
void ProgramWindowTest::AProgramIsPublishedAndStoredInTheCellLibrary() {
    sim::SimOptions options;
    options.speed = 20;
    WindowFixture f(options);
    QVERIFY(f.OpenPort());
    const QString library = QDir(f.Folder()).filePath(QStringLiteral("lab.sqlite"));
    // The configuration folder is a new temporary one, so the program's subfolder has to be made
    // first.
    QVERIFY(QDir().mkpath(f.ConfigFolder() + QStringLiteral("/loadpanel")));
    // The temporary QSettings object writes its file when it is destroyed at the end of this
    // statement, so the path is on disk before the program starts. The window is already up by
    // then, so the path has to be picked up later than its start-up.
    QSettings(f.ConfigFolder() + QStringLiteral("/loadpanel/loadpanel.conf"), QSettings::IniFormat)
        .setValue(QStringLiteral("cells/library"), library);
    mqtt::testing::Broker broker;
    const QString events = QStringLiteral("loadpanel/bench9/1/event");
    const QString states = QStringLiteral("loadpanel/bench9/1/state");
    // Subscribed before the window begins to publish, so that the first messages are not missed.
    mqtt::testing::Subscriber sub(broker.Port(), {events, states});
    PublishOn(f, broker, "bench9");
    // Connected first (what is queued before the first connect may be dropped by it), and told so, so that the
    // connect does not tell of the program again.
    QTRY_VERIFY_WITH_TIMEOUT(f.Window().Broker().StatusText().startsWith(QStringLiteral("已连接")), 10000);

    capacity::Program program;
    program.name = "published";
    program.cutoffV = 2.8;
    capacity::ProgramStep cp;
    cp.kind = capacity::StepKind::kCp;
    cp.powerW = 5.0;
    cp.until.timeS = 4;
    capacity::ProgramStep rest;
    rest.kind = capacity::StepKind::kRest;
    rest.until.timeS = 2;
    program.steps = {cp, rest};
    runcontrol::ProgramController& runs = f.Window().ProgramRuns().Controller();
    std::vector<runcontrol::ProgramOutcome> outcomes;
    connect(&runs, &runcontrol::ProgramController::finished, this,
            [&](const runcontrol::ProgramOutcome& outcome, const QString&) { outcomes.push_back(outcome); });
    f.Window().ProgramRuns().StartProgram(program);

    // While the CP step runs, the state carries it.
    const auto stateWithStep = [&](int step, const QString& kind) {
        for (const auto& message : sub.On(states)) {
            const QJsonObject json = message.Json();
            if (json.value("test").toString() == QLatin1String("running") && json.value("step").toInt() == step &&
                json.value("step_kind").toString() == kind) {
                return true;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(stateWithStep(1, QStringLiteral("cp")), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), std::size_t{1}, 60000);
    const runcontrol::ProgramOutcome& outcome = outcomes.front();
    QCOMPARE(outcome.steps.size(), std::size_t{2});
    QTRY_VERIFY_WITH_TIMEOUT(stateWithStep(2, QStringLiteral("rest")), 10000); // the subscriber may lag

    // One start and one stop around a start and end pair for each of the two steps. Comparing
    // whole lists catches a wrong order, a missing event and a repeated one, such as a second
    // test_start.
    const QStringList expected{"test_start", "step_start", "step_end", "step_start", "step_end", "test_stop"};
    const auto programEvents = [&] {
        QStringList words = EventWords(sub, events);
        // Other events may share the topic; they are dropped so that just the program's own are
        // compared.
        words.removeIf([](const QString& word) { return !word.startsWith("test_") && !word.startsWith("step_"); });
        return words;
    };
    QTRY_COMPARE_WITH_TIMEOUT(programEvents(), expected, 10000);
    QCOMPARE(FirstEvent(sub, events, "test_start").value("settings").toObject().value("label").toString(),
             QStringLiteral("published"));
    // The expected reason is taken from the outcome's own summary JSON, so the published event and
    // the stored summary must use the same word.
    QCOMPARE(FirstEvent(sub, events, "test_stop").value("summary").toObject().value("reason").toString(),
             QJsonDocument::fromJson(QByteArray::fromStdString(capacity::SummaryJson(outcome.summary)))
                 .object()
                 .value("reason")
                 .toString());
    for (int step = 1; step <= 2; ++step) {
        // Published step 1 is steps[0] in the outcome, step 2 is steps[1].
        const capacity::StepResult& result = outcome.steps[static_cast<std::size_t>(step - 1)];
        QCOMPARE(FirstEvent(sub, events, "step_start", step).value("kind").toString(),
                 QString::fromLatin1(capacity::StepKindWord(result.kind)));
        const QJsonObject end = FirstEvent(sub, events, "step_end", step);
        QCOMPARE(end.value("kind").toString(), QString::fromLatin1(capacity::StepKindWord(result.kind)));
        QCOMPARE(end.value("cause").toString(), QString::fromLatin1(capacity::EndCauseWord(result.cause)));
        // The tolerance leaves room for a value rounded to three decimals, which is off by at most
        // 0.0005. An exact comparison of doubles would fail on such rounding.
        QVERIFY(std::abs(end.value("capacity_ah").toDouble() - result.capacityAh) < 0.0006);
        QVERIFY(std::abs(end.value("duration_s").toDouble() - result.DurationS()) < 0.0006);
    }
    // Without this, two zero capacities would satisfy the comparison above; the CP step must have
    // drawn some charge.
    QVERIFY(outcome.steps[0].capacityAh > 0.0);
    // Once it has ended, no step in the state.
    QTRY_VERIFY_WITH_TIMEOUT(!sub.On(states).empty() &&
                                 sub.On(states).back().Json().value("test").toString() == QLatin1String("finished"),
                             10000);
    // The wait before has seen a last message, so back() is valid. The key itself must be gone,
    // not just set to 0.
    QVERIFY(!sub.On(states).back().Json().contains("step"));

    // The cell library has it against its label.
    const auto stored = [&library] {
        // Asks the cells helper in a process of its own, so the record is read back from the
        // library file and not from the window's memory. A timeout or a nonzero exit code gives an
        // empty result, which makes the polling below try again until the record is there.
        QProcess show;
        show.start(cells::CellsHelperPath(), {QStringLiteral("show"), QStringLiteral("published"),
                                              QStringLiteral("--json"), QStringLiteral("--library"), library});
        return show.waitForFinished(30000) && show.exitCode() == 0 ? show.readAllStandardOutput() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(stored().contains("\"interrupted\": false"), 30000);
    if (auto* summary = TopLevel<console::CapacitySummaryDialog>(QStringLiteral("ProgramSummary"))) {
        summary->close();
    }
    QVERIFY(f.Messages().Texts().isEmpty());
}

// A broker the bench starts publishing on while a program runs is told of the program and the step under way at
// its first connect.
void ProgramWindowTest::ABrokerStartedDuringAProgramIsToldOfItAndItsStep() {
    WindowFixture f;
    QVERIFY(f.OpenPort());
    capacity::Program program;
    program.name = "late program";
    capacity::ProgramStep rest;
    rest.kind = capacity::StepKind::kRest;
    // A short first step, over before the broker exists, so the program has a past step that the
    // late broker could wrongly be told of.
    rest.until.timeS = 1;
    capacity::ProgramStep prompt;
    prompt.kind = capacity::StepKind::kPrompt;
    prompt.text = "wait for the broker";
    program.steps = {rest, prompt};
    console::ProgramView& view = f.Window().ProgramRuns();
    runcontrol::ProgramController& runs = view.Controller();
    QSignalSpy finished(&runs, &runcontrol::ProgramController::finished);
    view.StartProgram(program);
    // The prompt waits for the operator: the program stands in its second step for as long as the test needs.
    QTRY_COMPARE_WITH_TIMEOUT(runs.CurrentPhase(), Phase::kWaitingOperator, 20000);

    mqtt::testing::Broker broker;
    const QString events = QStringLiteral("loadpanel/bench8/1/event");
    const QString states = QStringLiteral("loadpanel/bench8/1/state");
    // Listens before the bench is given the broker, because what this test checks is sent at the
    // first connect.
    mqtt::testing::Subscriber sub(broker.Port(), {events, states});
    PublishOn(f, broker, "bench8");
    QTRY_VERIFY_WITH_TIMEOUT(!FirstEvent(sub, events, "step_start").isEmpty(), 15000);
    QCOMPARE(FirstEvent(sub, events, "test_start").value("settings").toObject().value("label").toString(),
             QStringLiteral("late program"));
    const QJsonObject step = FirstEvent(sub, events, "step_start");
    // The first step_start received has to be the prompt's, step 2. Were the finished rest
    // replayed, the first one would carry step 1.
    QCOMPARE(step.value("step").toInt(), 2);
    QCOMPARE(step.value("kind").toString(), QStringLiteral("prompt"));
    // Looks through all states received, as the first may have been sent before the one with the
    // step.
    const auto stateWithStep = [&] {
        for (const auto& message : sub.On(states)) {
            const QJsonObject json = message.Json();
            if (json.value("test").toString() == QLatin1String("running") && json.value("step").toInt() == 2 &&
                json.value("step_kind").toString() == QLatin1String("prompt")) {
                return true;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(stateWithStep(), 10000);

    QVERIFY(view.Prompt() != nullptr);
    // Ends the program, which would otherwise wait for the operator; the test_stop checked next
    // shows that the late broker also hears of the end.
    QTest::mouseClick(view.Prompt()->findChild<QPushButton*>(QStringLiteral("ProgramPromptStop")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!FirstEvent(sub, events, "test_stop").isEmpty(), 10000);
    if (auto* summary = TopLevel<console::CapacitySummaryDialog>(QStringLiteral("ProgramSummary"))) {
        summary->close();
    }
}

// A program a crash cut short is offered as a program, with the step it reached, not as a capacity test.
void ProgramWindowTest::AProgramACrashLeftIsOfferedAsAProgram() {
    // The port is not opened: recovery is tried on files alone, written below as a run would have
    // left them in the program's folder.
    WindowFixture f;
    capacity::CapacitySettings settings;
    settings.label = "cut short";
    settings.logName = "cut short_2027-01-01_10时00分00秒";
    settings.startMs = 1'800'000'000'000;
    const std::string folder = f.Folder().toStdString();
    const capacity::CapacityFiles files = capacity::CapacityFilesFor(folder, settings.logName);
    QCOMPARE(capacity::WriteNewFile(files.settings, capacity::SettingsJson(settings)), std::string());
    capacity::Program program;
    program.name = "cut short";
    capacity::ProgramStep cc;
    cc.kind = capacity::StepKind::kCc;
    cc.current.amperes = 1.0;
    cc.until.timeS = 60;
    capacity::ProgramStep rest;
    rest.kind = capacity::StepKind::kRest;
    rest.until.timeS = 60;
    program.steps = {cc, rest, cc};
    // The program is stored next to the settings file. Both are present, and the offer has to
    // speak of a program all the same.
    QCOMPARE(capacity::WriteNewFile(runcontrol::ProgramFileFor(files), capacity::ProgramJson(program)), std::string());
    std::string error;
    auto data = log::DataFile::Create(log::DataFilePath(folder, settings.logName), settings.startMs, false, error);
    QVERIFY2(data, error.c_str());
    // The events of a run that reached step 2: step 1 starts at second 0 and ends at second 3,
    // where step 2 starts. No row ends step 2 or the test, which makes it unfinished.
    const std::pair<int, const char*> rows[] = {
        {0, "test_start step_start:1"}, {3, "step_end:1 step_start:2"}, {5, ""}};
    for (const auto& [second, event] : rows) {
        protocol::Measurement m;
        // Gives times of 500, 3500 and 5500 ms after the start. The voltage is in units of 10 mV,
        // so 390 is 3.90 V. Current and output are on in the row at second 0 and off from second
        // 3, matching the change from CC to rest.
        m.acceptedMs = settings.startMs + 500 + second * 1000;
        m.voltage10mV = 390;
        m.currentMa = second < 3 ? 1000 : 0;
        m.capacityMah = 1;
        m.outputOn = second < 3;
        QVERIFY(data->Append(m, event));
    }
    // Lets go of the data file before recovery reads it.
    data.reset();

    QStringList asked;
    f.Window().CapacityRuns().SetAsker([&](const QString& question) {
        asked << question;
        // Says yes to the offer, so the recovery goes ahead and the summary file checked below
        // must come into being.
        return true;
    });
    f.Window().CapacityRuns().OfferRecovery(f.Folder());
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked[0].contains(QStringLiteral("未完成的放电程序“cut short”")), qPrintable(asked[0]));
    // The step is named by number and kind: the last step_start in the rows is 2, and the
    // program's second step is the rest.
    QVERIFY2(asked[0].contains(QStringLiteral("第 2 步（静置）")), qPrintable(asked[0]));
    QVERIFY2(!asked[0].contains(QStringLiteral("容量测试")), qPrintable(asked[0]));
    QVERIFY(QFile::exists(QString::fromStdString(files.summary)));
    if (auto* shown = TopLevel<console::CapacitySummaryDialog>()) {
        shown->close();
    }
}

// A cell library that cannot be written: a warning in the window, the program's files as they were.
void ProgramWindowTest::ALibraryThatCannotBeWrittenIsAWarning() {
    WindowFixture f;
    QVERIFY(f.OpenPort());
    // Under a plain file, so no folder can be made for it.
    const QString blocker = QDir(f.Folder()).filePath(QStringLiteral("blocker"));
    // Creates an empty plain file where the library's path needs a folder. This fails on any
    // account, unlike a folder without write permission, which a privileged user could still write
    // to.
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QDir().mkpath(f.ConfigFolder() + QStringLiteral("/loadpanel")));
    QSettings(f.ConfigFolder() + QStringLiteral("/loadpanel/loadpanel.conf"), QSettings::IniFormat)
        .setValue(QStringLiteral("cells/library"), blocker + QStringLiteral("/lab.sqlite"));
    capacity::Program program;
    program.name = "unstored";
    capacity::ProgramStep rest;
    rest.kind = capacity::StepKind::kRest;
    rest.until.timeS = 1;
    program.steps = {rest};
    runcontrol::ProgramController& runs = f.Window().ProgramRuns().Controller();
    QSignalSpy finished(&runs, &runcontrol::ProgramController::finished);
    f.Window().ProgramRuns().StartProgram(program);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    // The second argument of finished is the problem text. It stays empty: failing to store the
    // result in the library does not count as a problem of the run itself.
    QCOMPARE(finished.at(0).at(1).toString(), QString());
    // Polled, since the warning may come some time after finished.
    QTRY_VERIFY_WITH_TIMEOUT(!f.Messages().Texts().isEmpty(), 30000);
    QVERIFY2(f.Messages().Texts().first().startsWith(QStringLiteral("结果未存入电池库")),
             qPrintable(f.Messages().Texts().first()));
    // The summary and the PDF must exist in spite of the failed library write.
    QVERIFY(QFile::exists(QString::fromStdString(runs.Files().summary)));
    QVERIFY(QFile::exists(QString::fromStdString(runs.Files().pdf)));
    if (auto* summary = TopLevel<console::CapacitySummaryDialog>(QStringLiteral("ProgramSummary"))) {
        summary->close();
    }
}
