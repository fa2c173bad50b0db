// The program controller against a fake module: each set current written as the preset block while polling goes
// on, the data file's step marks, a prompt answered, a lost port, a failed write.
#include "fake_module.h"
#include "program_controller.h"
#include "program_file.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace loadpanel;
using runcontrol::FakeModule;
using runcontrol::ProgramController;

// Drives a program controller through whole short programs and judges it by what reached the
// module and what it signalled. Qt Test calls init() before each test slot, so each test has its
// own directory, module and controller. A test builds its program from JSON steps, attaches its
// spies before Start so that no early signal is missed, and lets the event loop run until the
// finished signal or a timeout. It then compares the outcome with the module's command list, its
// output flag or the files written.
class ProgramControllerTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void StepsRunInTurnWithTheirMarks();
    void APromptWaitsWithTheOutputOffUntilContinue();
    void ALostPortIsRetriedAndTheProgramGoesOn();
    void APortLostTooLongEndsTheProgram();
    void AFailedWriteEndsTheProgramWithTheOutputOff();
    void AProgramThatFailsItsCheckIsRefused();

private:
    static capacity::Program ProgramOf(const std::string& steps);
    runcontrol::ProgramOutcome Finished(QSignalSpy& finished, int timeoutMs = 15000);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<FakeModule> module_;
    std::unique_ptr<ProgramController> controller_;
};

void ProgramControllerTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    module_ = std::make_unique<FakeModule>(dir_->path().toStdString());
    controller_ = std::make_unique<ProgramController>(*module_, runcontrol::ReportWriter());
    // The named D-Bus connection was never opened, so the inhibitor gets a disconnected one and a
    // test run does not depend on a desktop bus.
    controller_->SetInhibitorFactory([] {
        return std::make_unique<runcontrol::SleepInhibitor>(QStringLiteral("t"),
                                                            QDBusConnection(QStringLiteral("none")));
    });
}

// Takes the step objects separated by commas, without the enclosing brackets. The wrapper's 2.8 V
// cut-off and 20 W limit apply to each program here, which is why the expected preset blocks carry
// them.
capacity::Program ProgramControllerTest::ProgramOf(const std::string& steps) {
    std::vector<capacity::ProgramProblem> problems;
    const std::optional<capacity::Program> program = capacity::ReadProgramJson(
        R"({"format": "loadpanel-program", "version": 1, "name": "p", "cutoff_v": 2.8, "power_limit_w": 20,
            "steps": [)" +
            steps + "]}",
        problems);
    // QVERIFY returns without a value and so does not fit in this function; a mistyped program
    // aborts the whole test executable with the first problem's text instead.
    if (!program) {
        qFatal("bad test program: %s", capacity::ProblemText(problems.front()).c_str());
    }
    return *program;
}

runcontrol::ProgramOutcome ProgramControllerTest::Finished(QSignalSpy& finished, int timeoutMs) {
    // QSignalSpy::wait waits for a further emission. Without this check, a signal that had already
    // arrived would cost the full timeout.
    if (finished.isEmpty()) {
        finished.wait(timeoutMs);
    }
    // After a timeout the caller gets a default outcome, so checking the spy's count is what tells
    // a timeout from a real end.
    return finished.isEmpty() ? runcontrol::ProgramOutcome() : finished.at(0).at(0).value<runcontrol::ProgramOutcome>();
}

void ProgramControllerTest::StepsRunInTurnWithTheirMarks() {
    QSignalSpy finished(controller_.get(), &ProgramController::finished);
    QSignalSpy started(controller_.get(), &ProgramController::stepStarted);
    QSignalSpy ended(controller_.get(), &ProgramController::stepEnded);
    QSignalSpy progress(controller_.get(), &ProgramController::progressChanged);
    controller_->Start(ProgramOf(R"({"kind": "cc", "current_a": 1, "until": {"time_s": 0.15}},
                                    {"kind": "rest", "until": {"time_s": 0.1}},
                                    {"kind": "cc", "current_a": 0.5, "until": {"time_s": 0.15}})"));
    const runcontrol::ProgramOutcome outcome = Finished(finished);
    QCOMPARE(finished.count(), 1);
    // The second argument of finished is the error text, empty when the program ended without
    // trouble.
    QCOMPARE(finished.at(0).at(1).toString(), QString());
    QCOMPARE(outcome.cause, capacity::EndCause::kCompleted);
    QCOMPARE(outcome.summary.reason, capacity::StopReason::kCompleted);
    QCOMPARE(started.count(), 3);
    QCOMPARE(ended.count(), 3);
    QVERIFY(progress.count() > 5);
    QCOMPARE(module_->outputOn, false);
    // Each set current is the preset block with the program's cut-off and power limit and the output as it is;
    // polling is on from the first write to the end, and the marks join where steps meet.
    const QStringList& c = module_->commands;
    // The whole order is compared, so an added, dropped or moved command fails the test. Steps
    // count from 1 in the marks. The rest step writes no presets, only "off", so the third step's
    // block again says "out 0" and needs its own "on". At the end polling stops before the output
    // goes off, and a last read comes before the save.
    const QStringList expected{"read",
                               "clear",
                               "log",
                               "mark test_start step_start:1",
                               "presets 1 A 2.8 V 20 W baud 3 out 0",
                               "poll",
                               "on",
                               "mark step_end:1 step_start:2",
                               "off",
                               "mark step_end:2 step_start:3",
                               "presets 0.5 A 2.8 V 20 W baud 3 out 0",
                               "on",
                               "mark step_end:3",
                               "stop poll",
                               "off",
                               "mark step_end:3 test_stop",
                               "read",
                               "save"};
    // QCOMPARE on lists reports only the first difference, so the full list is printed first.
    if (c != expected) {
        qWarning() << c;
    }
    QCOMPARE(c, expected);
    // The settings journal and the program are beside the log, the summary carries the program's section.
    QVERIFY(QFile::exists(QString::fromStdString(runcontrol::ProgramFileFor(controller_->Files()))));
    // Read as soon as finished has arrived, so the summary has to be on disk before that signal is
    // emitted.
    QFile summary(QString::fromStdString(controller_->Files().summary));
    QVERIFY(summary.open(QIODevice::ReadOnly));
    const QJsonObject section = QJsonDocument::fromJson(summary.readAll()).object().value("program").toObject();
    QCOMPARE(section.value("end_step").toInt(), 2); // steps[2]
    QCOMPARE(section.value("end_cause").toString(), QStringLiteral("completed"));
    // One write for each cc step; the rest between them adds none.
    QCOMPARE(section.value("writes").toInt(), 2);
}

void ProgramControllerTest::APromptWaitsWithTheOutputOffUntilContinue() {
    QSignalSpy finished(controller_.get(), &ProgramController::finished);
    QSignalSpy prompt(controller_.get(), &ProgramController::promptOperator);
    controller_->Start(ProgramOf(R"({"kind": "cc", "current_a": 1, "until": {"time_s": 0.1}},
                                    {"kind": "prompt", "text": "swap the cell"},
                                    {"kind": "cc", "current_a": 1, "until": {"time_s": 0.1}})"));
    QVERIFY(prompt.wait(5000));
    // Signals count steps from 0, so the prompt, second in the program, is 1.
    QCOMPARE(prompt.at(0).at(0).toInt(), 1);
    QCOMPARE(prompt.at(0).at(1).toString(), QStringLiteral("swap the cell"));
    QTest::qWait(300); // readings go on; nothing ends the prompt but the operator
    QCOMPARE(controller_->CurrentPhase(), ProgramController::Phase::kWaitingOperator);
    QCOMPARE(module_->outputOn, false);
    QVERIFY(finished.isEmpty());
    controller_->Continue();
    const runcontrol::ProgramOutcome outcome = Finished(finished);
    QCOMPARE(outcome.cause, capacity::EndCause::kCompleted);
    QCOMPARE(outcome.steps.size(), std::size_t{3});
    QCOMPARE(outcome.steps[1].cause, capacity::EndCause::kOperatorNext);
    // The prompt's duration includes the operator's wait, here at least the 300 ms above.
    QVERIFY(outcome.steps[1].DurationS() >= 0.3);
}

void ProgramControllerTest::ALostPortIsRetriedAndTheProgramGoesOn() {
    QSignalSpy finished(controller_.get(), &ProgramController::finished);
    QSignalSpy started(controller_.get(), &ProgramController::started);
    QSignalSpy back(controller_.get(), &ProgramController::linkBack);
    controller_->Start(ProgramOf(R"({"kind": "cc", "current_a": 0.2, "until": {"time_s": 2.5}})"));
    QVERIFY(started.wait(5000));
    QTest::qWait(100);
    module_->Unplug();
    // No event loop runs between Unplug and this check, so the controller must change phase within
    // the call itself.
    QCOMPARE(controller_->CurrentPhase(), ProgramController::Phase::kLinkLost);
    QTimer::singleShot(200, module_.get(), [this] { module_->Replug(); });
    // The module returns after 200 ms, but the controller may notice only at its next retry, hence
    // a full kReconnectMs plus slack.
    QVERIFY(back.wait(ProgramController::kReconnectMs + 2000));
    const runcontrol::ProgramOutcome outcome = Finished(finished);
    QCOMPARE(outcome.cause, capacity::EndCause::kCompleted);
    // A loss that was recovered from leaves no error text.
    QCOMPARE(finished.at(0).at(1).toString(), QString());
}

void ProgramControllerTest::APortLostTooLongEndsTheProgram() {
    QSignalSpy finished(controller_.get(), &ProgramController::finished);
    QSignalSpy started(controller_.get(), &ProgramController::started);
    controller_->SetReconnectLimitMs(100);
    controller_->Start(ProgramOf(R"({"kind": "cc", "current_a": 1, "until": {"time_s": 30}})"));
    QVERIFY(started.wait(5000));
    QTest::qWait(100);
    module_->Unplug();
    // The limit is 100 ms, yet the wait allows a whole kReconnectMs more, as giving up may come
    // only with a retry.
    const runcontrol::ProgramOutcome outcome = Finished(finished, ProgramController::kReconnectMs + 5000);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(outcome.summary.reason, capacity::StopReason::kLinkLost);
    QCOMPARE(outcome.endStep, 0);
    // The text must say both that the device was lost and that the output could not be turned off.
    QVERIFY2(finished.at(0).at(1).toString().contains(QStringLiteral("设备丢失，输出未能关闭")),
             qPrintable(finished.at(0).at(1).toString()));
}

void ProgramControllerTest::AFailedWriteEndsTheProgramWithTheOutputOff() {
    QSignalSpy finished(controller_.get(), &ProgramController::finished);
    controller_->Start(ProgramOf(R"({"kind": "cc", "current_a": 1, "until": {"time_s": 0.1}},
                                    {"kind": "cc", "current_a": 2, "until": {"time_s": 30}})"));
    // The second step's write is refused.
    connect(controller_.get(), &ProgramController::stepStarted, this, [this](int step) {
        if (step == 1) {
            module_->failStep = runcontrol::CapacityModule::Step::kPresets;
        }
    });
    const runcontrol::ProgramOutcome outcome = Finished(finished);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(outcome.endStep, 1);
    // A refused write ends with the same reason as a lost port; the error text tells them apart.
    QCOMPARE(outcome.summary.reason, capacity::StopReason::kLinkLost);
    QVERIFY2(finished.at(0).at(1).toString().contains(QStringLiteral("写入失败")),
             qPrintable(finished.at(0).at(1).toString()));
    QCOMPARE(module_->outputOn, false);
    // The block says "out 1" because the first cc step leaves the output on into the second. The
    // "off" has to come after it.
    QVERIFY(module_->commands.lastIndexOf(QStringLiteral("off")) >
            module_->commands.lastIndexOf(QStringLiteral("presets 2 A 2.8 V 20 W baud 3 out 1")));
}

void ProgramControllerTest::AProgramThatFailsItsCheckIsRefused() {
    QSignalSpy failed(controller_.get(), &ProgramController::failedToStart);
    capacity::Program program = ProgramOf(R"({"kind": "cc", "current_a": 1, "until": {"time_s": 1}})");
    // Changed after parsing, so it is the check in Start, not the JSON reader, that must refuse 9
    // A.
    program.steps[0].current.amperes = 9.0;
    controller_->Start(program);
    // Checked without waiting: the refusal has to be signalled before Start returns.
    QCOMPARE(failed.count(), 1);
    QVERIFY2(failed.at(0).at(0).toString().contains(QStringLiteral("steps[0]")),
             qPrintable(failed.at(0).at(0).toString()));
    // Not even the opening "read" may reach the module.
    QVERIFY(module_->commands.isEmpty());
}

// The signal waits and timers need an event loop but no GUI, so the test runs without a display.
QTEST_GUILESS_MAIN(ProgramControllerTest)
#include "tst_program_controller.moc"
