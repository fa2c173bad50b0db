// The controller's sequence against a fake module: the start steps in order, each after the last one's
// reply; the stop; a lost device retried and the test going on; the files written.
#include "capacity_controller.h"
#include "capacity_recovery.h"
#include "fake_module.h"
#include "new_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace loadpanel;
using runcontrol::CapacityController;
using runcontrol::FakeModule;
using runcontrol::OperatorCommand;
using runcontrol::RunGuard;

Q_DECLARE_METATYPE(std::optional<double>)

class CapacityControllerTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void ARunStartsInOrderAndEndsAtTheCutOff();
    void AnOutputLeftOnGoesOffBeforeTheOpenCircuitReading();
    void AFailedStepEndsTheStart_data();
    void AFailedStepEndsTheStart();
    void ALostDeviceIsRetriedAndTheRunGoesOn();
    void ADeviceLostTooLongEndsTheRun();
    void TheOperatorStops();
    void ACellBelowItsCutOffIsRefused_data();
    void ACellBelowItsCutOffIsRefused();
    void TheGuardIsHeldForTheWholeRunAndEndsItCleanly();
    void TheGuardsRuleForEachCommand_data();
    void TheGuardsRuleForEachCommand();
    void ARunningTestIsHeldForEveryoneElse();
    void ALogSavedElsewhereIsNotToldAsNotSaved();
    void AFailedReportIsToldAndKeptAsMissing();
    void AReportDrawnAlongsideEndsTheTestWhenItIsThere_data();
    void AReportDrawnAlongsideEndsTheTestWhenItIsThere();

private:
    capacity::CapacitySettings Settings() const;
    // Runs until the controller says the test is over; the summary it gave.
    capacity::Summary Finished(QSignalSpy& finished, int timeoutMs = 10000);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<FakeModule> module_;
    std::unique_ptr<CapacityController> controller_;
    int reports_ = 0;
};

void CapacityControllerTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    module_ = std::make_unique<FakeModule>(dir_->path().toStdString());
    reports_ = 0;
    controller_ = std::make_unique<CapacityController>(
        *module_, [this](const capacity::CapacityFiles& files, const capacity::Summary& summary,
                         const std::vector<protocol::Measurement>& readings) {
            ++reports_;
            return QString::fromStdString(
                capacity::WriteNewFile(files.html, summary.settings.label + " " + std::to_string(readings.size())));
        });
    // No system bus here: the inhibitor says so, and the test runs anyway.
    controller_->SetInhibitorFactory([] {
        return std::make_unique<runcontrol::SleepInhibitor>(QStringLiteral("t"),
                                                            QDBusConnection(QStringLiteral("none")));
    });
}

capacity::CapacitySettings CapacityControllerTest::Settings() const {
    capacity::CapacitySettings s;
    s.label = "cell/1";
    s.currentA = 1.0;
    s.cutoffV = 3.5;
    s.powerLimitW = 20;
    return s;
}

capacity::Summary CapacityControllerTest::Finished(QSignalSpy& finished, int timeoutMs) {
    if (finished.isEmpty()) {
        finished.wait(timeoutMs);
    }
    if (finished.isEmpty()) {
        return {};
    }
    return finished.at(0).at(0).value<capacity::Summary>();
}

void CapacityControllerTest::ARunStartsInOrderAndEndsAtTheCutOff() {
    QSignalSpy finished(controller_.get(), &CapacityController::finished);
    QSignalSpy sleepNote(controller_.get(), &CapacityController::sleepNotInhibited);
    controller_->Start(Settings());
    const capacity::Summary s = Finished(finished);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(1).toString(), QString());
    // 4.10 V down to the 3.5 V cut-off, 50 mV a reading: the module trips at the twelfth.
    QCOMPARE(s.reason, capacity::StopReason::kTripUvlo);
    QCOMPARE(s.settings.openCircuitV, 4.10);
    QCOMPARE(s.settings.baudCode, 3);
    QCOMPARE(s.capacityAh, 0.12);
    // The data file marks where the test starts and stops.
    const QStringList expected{"read", "presets 1 A 3.5 V 20 W baud 3 out 0", "clear", "on", "log", "mark test_start",
                               "poll"};
    QCOMPARE(module_->commands.mid(0, 7).join('\n'), expected.join('\n'));
    QCOMPARE(module_->commands.mid(7).join('\n'),
             QStringList({"stop poll", "off", "mark test_stop", "read", "save"}).join('\n'));
    // The last reading, taken with the output off, is kept.
    QVERIFY(!controller_->Run()->Readings().back().outputOn);
    QCOMPARE(s.readings, controller_->Run()->Readings().size());
    // They are the module's store from the first reading with the output on: the idle read and the clear's
    // re-read before them are not the test's, and the run holds no copy.
    const protocol::MeasurementStore& kept = module_->Readings();
    QCOMPARE(&controller_->Run()->Last(), &kept.back());
    QCOMPARE(&controller_->Run()->First(), &kept[kept.size() - controller_->Run()->Count()]);
    QVERIFY(controller_->Run()->First().outputOn);
    QVERIFY(kept.size() > controller_->Run()->Count());
    QCOMPARE(controller_->CurrentPhase(), CapacityController::Phase::kFinished);

    // The files beside the log, named after the label and the time.
    QVERIFY(QString::fromStdString(module_->logName).startsWith(QStringLiteral("cell_1_")));
    const capacity::CapacityFiles& files = controller_->Files();
    std::string text, error;
    QVERIFY(capacity::ReadSmallFile(files.settings, text, error));
    const auto settings = capacity::ReadSettingsJson(text, error);
    QVERIFY2(settings, error.c_str());
    QCOMPARE(settings->openCircuitV, 4.10);
    QCOMPARE(settings->logName, module_->logName);
    QVERIFY(settings->startMs > 0);
    QVERIFY(capacity::ReadSmallFile(files.summary, text, error));
    QVERIFY(text.find("\"stop_reason\": \"trip_uvlo\"") != std::string::npos);
    QCOMPARE(reports_, 1);
    QVERIFY(QFile::exists(QString::fromStdString(files.html)));
    QCOMPARE(sleepNote.count(), 1);
}

void CapacityControllerTest::AnOutputLeftOnGoesOffBeforeTheOpenCircuitReading() {
    module_->outputOn = true;
    QSignalSpy finished(controller_.get(), &CapacityController::finished);
    controller_->Start(Settings());
    Finished(finished);
    QCOMPARE(module_->commands.mid(0, 4).join(' '),
             QStringLiteral("read off read presets 1 A 3.5 V 20 W baud 3 out 0"));
}

void CapacityControllerTest::AFailedStepEndsTheStart_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("lastCommand");
    QTest::newRow("read") << int(runcontrol::CapacityModule::Step::kRead) << QStringLiteral("模块读取失败") << "read";
    QTest::newRow("presets") << int(runcontrol::CapacityModule::Step::kPresets) << QStringLiteral("预设写入失败")
                             << "presets 1 A 3.5 V 20 W baud 3 out 0";
    QTest::newRow("clear") << int(runcontrol::CapacityModule::Step::kClear) << QStringLiteral("数据清零失败")
                           << "clear";
    // The output that may have gone on is switched off again.
    QTest::newRow("output") << int(runcontrol::CapacityModule::Step::kOutput) << QStringLiteral("输出未能打开")
                            << "off";
}

void CapacityControllerTest::AFailedStepEndsTheStart() {
    QFETCH(int, step);
    QFETCH(QString, problem);
    QFETCH(QString, lastCommand);
    module_->failStep = static_cast<runcontrol::CapacityModule::Step>(step);
    QSignalSpy failed(controller_.get(), &CapacityController::failedToStart);
    controller_->Start(Settings());
    QVERIFY(failed.wait(5000));
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("测试未能开始：") + problem + QStringLiteral("（无应答）"));
    QTRY_COMPARE(module_->commands.last(), lastCommand);
    QVERIFY(!module_->commands.contains(QStringLiteral("log")));
    QVERIFY(!controller_->Busy());
}

void CapacityControllerTest::ALostDeviceIsRetriedAndTheRunGoesOn() {
    QSignalSpy finished(controller_.get(), &CapacityController::finished);
    QSignalSpy lost(controller_.get(), &CapacityController::linkLost);
    QSignalSpy back(controller_.get(), &CapacityController::linkBack);
    module_->voltageV = 4.50; // a longer run
    controller_->Start(Settings());
    QTRY_VERIFY(controller_->Run() != nullptr && controller_->Run()->Readings().size() >= 5);
    module_->Unplug();
    QCOMPARE(controller_->CurrentPhase(), CapacityController::Phase::kLinkLost);
    // Still gone at the first retry, back by the second.
    QTest::qWait(CapacityController::kReconnectMs + 500);
    QCOMPARE(back.count(), 0);
    module_->Replug();
    QVERIFY(back.wait(CapacityController::kReconnectMs + 1000));
    const capacity::Summary s = Finished(finished);
    QCOMPARE(lost.count(), 1);
    QCOMPARE(s.reason, capacity::StopReason::kTripUvlo);
    QCOMPARE(s.gaps, std::size_t{1});
    QVERIFY(s.gapS >= 2 * CapacityController::kReconnectMs / 1000.0 - 0.5);
    QCOMPARE(module_->commands.count(QStringLiteral("reconnect")), 2);
    QCOMPARE(module_->commands.count(QStringLiteral("save")), 1);
}

void CapacityControllerTest::ADeviceLostTooLongEndsTheRun() {
    controller_->SetReconnectLimitMs(3000);
    QSignalSpy finished(controller_.get(), &CapacityController::finished);
    module_->voltageV = 4.50;
    controller_->Start(Settings());
    QTRY_VERIFY(controller_->Run() != nullptr && controller_->Run()->Readings().size() >= 3);
    module_->Unplug();
    const capacity::Summary s = Finished(finished, 10000);
    QCOMPARE(s.reason, capacity::StopReason::kLinkLost);
    QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("设备丢失，输出未能关闭"));
    QCOMPARE(module_->commands.count(QStringLiteral("reconnect")), 2); // at 2 s and 4 s
    QVERIFY(!module_->commands.contains(QStringLiteral("off")));
    QCOMPARE(module_->commands.last(), QStringLiteral("save"));
}

void CapacityControllerTest::TheOperatorStops() {
    QSignalSpy finished(controller_.get(), &CapacityController::finished);
    module_->voltageV = 9.0;
    const qint64 askedMs = QDateTime::currentMSecsSinceEpoch();
    controller_->Start(Settings());
    QTRY_VERIFY(controller_->Run() != nullptr && controller_->Run()->Readings().size() >= 3);
    // Three polls into the run: some time has passed since its start, and no more than since it was asked for.
    const double elapsedS = controller_->ElapsedS();
    QVERIFY(elapsedS > 0.0);
    QVERIFY(elapsedS <= static_cast<double>(QDateTime::currentMSecsSinceEpoch() - askedMs) / 1000.0);
    QCOMPARE(controller_->Outlook().reason, capacity::StopReason::kTripUvlo);
    controller_->Stop();
    const capacity::Summary s = Finished(finished);
    QCOMPARE(s.reason, capacity::StopReason::kOperator);
    QVERIFY(!module_->outputOn);
}

void CapacityControllerTest::ACellBelowItsCutOffIsRefused_data() {
    QTest::addColumn<double>("openCircuitV");
    QTest::addColumn<std::optional<double>>("voltageRuleV");
    QTest::addColumn<QString>("named");
    QTest::newRow("below the module's cut-off")
        << 2.86 << std::optional<double>() << "开路电压 2.86 V 不高于截止电压 3.50 V";
    QTest::newRow("at it") << 3.50 << std::optional<double>() << "开路电压 3.50 V 不高于截止电压 3.50 V";
    QTest::newRow("below the voltage rule")
        << 3.70 << std::optional<double>(3.8) << "开路电压 3.70 V 不高于截止电压 3.80 V";
}

// Nothing to discharge: no preset, no clear, no output, no log, and the figures in the message.
void CapacityControllerTest::ACellBelowItsCutOffIsRefused() {
    QFETCH(double, openCircuitV);
    QFETCH(std::optional<double>, voltageRuleV);
    QFETCH(QString, named);
    module_->voltageV = openCircuitV;
    capacity::CapacitySettings settings = Settings();
    settings.rules.voltageAtOrBelowV = voltageRuleV;
    QSignalSpy failed(controller_.get(), &CapacityController::failedToStart);
    QSignalSpy finished(controller_.get(), &CapacityController::finished);
    controller_->Start(settings);
    QVERIFY(failed.wait(5000));
    const QString message = failed.at(0).at(0).toString();
    QVERIFY2(message.startsWith(QStringLiteral("测试未能开始：")) && message.contains(named), qPrintable(message));
    QVERIFY(controller_->Refusal());
    QCOMPARE(controller_->Refusal()->openCircuitV, openCircuitV);
    QCOMPARE(module_->commands, QStringList{QStringLiteral("read")});
    QVERIFY(!controller_->Busy());
    QVERIFY(!QFile::exists(QString::fromStdString(controller_->Files().settings)));
    QCOMPARE(finished.count(), 0);
    QCOMPARE(reports_, 0);

    // A charged cell starts, and the refusal is forgotten.
    module_->voltageV = 4.10;
    controller_->Start(Settings());
    QTRY_COMPARE(controller_->CurrentPhase(), CapacityController::Phase::kRunning);
    QVERIFY(!controller_->Refusal());
}

void CapacityControllerTest::TheGuardIsHeldForTheWholeRunAndEndsItCleanly() {
    RunGuard guard;
    controller_->SetGuard(&guard);
    QSignalSpy held(&guard, &RunGuard::heldChanged);
    QSignalSpy finished(controller_.get(), &CapacityController::finished);
    module_->voltageV = 9.0;
    controller_->Start(Settings());
    QVERIFY(guard.Held()); // from the first step: the open-circuit reading is the run's too
    QTRY_VERIFY(controller_->Run() != nullptr && controller_->Run()->Readings().size() >= 2);
    // A command that ends the run asks; no leaves it running.
    QStringList asked;
    QVERIFY(!guard.Permit(OperatorCommand::kAcquisition, [&](const QString& q) { return asked << q, false; }));
    QCOMPARE(asked, QStringList{RunGuard::Question()});
    QCOMPARE(controller_->CurrentPhase(), CapacityController::Phase::kRunning);
    // A disabled one is refused without a question.
    QVERIFY(!guard.Permit(OperatorCommand::kRead, [&](const QString& q) { return asked << q, true; }));
    QCOMPARE(asked.size(), 1);
    // Yes ends it cleanly: output off, last reading, files.
    QVERIFY(!guard.Permit(OperatorCommand::kOutput, [](const QString&) { return true; }));
    const capacity::Summary s = Finished(finished);
    QCOMPARE(s.reason, capacity::StopReason::kOperator);
    QVERIFY(!module_->outputOn);
    QCOMPARE(module_->commands.last(), QStringLiteral("save"));
    QVERIFY(!guard.Held());
    QCOMPARE(held.count(), 2);
    QVERIFY(guard.Permit(OperatorCommand::kRead, [&](const QString& q) { return asked << q, false; }));
    QCOMPARE(asked.size(), 1);

    // Another run holding the module: a start does nothing.
    guard.Hold([] {});
    module_->commands.clear();
    controller_->Start(Settings());
    QCOMPARE(controller_->CurrentPhase(), CapacityController::Phase::kFinished);
    QVERIFY(module_->commands.isEmpty());
    guard.Release();

    // A start refused on the way releases it too.
    module_->voltageV = 2.0;
    controller_->Start(Settings());
    QVERIFY(guard.Held());
    QTRY_VERIFY(!controller_->Busy());
    QVERIFY(!guard.Held());
}

void CapacityControllerTest::TheGuardsRuleForEachCommand_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("endsRun");
    using C = OperatorCommand;
    const std::pair<const char*, C> disabled[] = {
        {"port", C::kPort},
        {"host baud", C::kHostBaud},
        {"read", C::kRead},
        {"presets", C::kWritePresets},
        {"edit presets", C::kEditPresets},
        {"clear", C::kClearCounters},
        {"address", C::kAddress},
        {"slave id", C::kSlaveId},
        {"record", C::kRecord},
    };
    for (const auto& [name, command] : disabled) {
        QTest::newRow(name) << int(command) << false;
    }
    QTest::newRow("output") << int(C::kOutput) << true;
    QTest::newRow("acquisition") << int(C::kAcquisition) << true;
}

void CapacityControllerTest::TheGuardsRuleForEachCommand() {
    QFETCH(int, command);
    QFETCH(bool, endsRun);
    const auto c = static_cast<OperatorCommand>(command);
    RunGuard guard;
    QVERIFY(guard.Enabled(c));
    int ended = 0;
    guard.Hold([&] { ++ended; });
    QCOMPARE(guard.Enabled(c), endsRun);
    int asked = 0;
    QVERIFY(!guard.Permit(c, [&](const QString&) { return ++asked, true; }));
    QCOMPARE(asked, endsRun ? 1 : 0);
    QCOMPARE(ended, endsRun ? 1 : 0);
}

namespace {

// Whether another process could take the file's lock now.
bool Lockable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return locked;
}

} // namespace

// A second window saving into the same folder must not take a running test for one a crash left.
void CapacityControllerTest::ARunningTestIsHeldForEveryoneElse() {
    QSignalSpy finished(controller_.get(), &CapacityController::finished);
    module_->voltageV = 9.0;
    controller_->Start(Settings());
    QTRY_VERIFY(controller_->Run() != nullptr && controller_->Run()->Readings().size() >= 2);
    const std::string settings = controller_->Files().settings;
    QVERIFY(QFile::exists(QString::fromStdString(settings)));
    QVERIFY(!Lockable(settings));
    QVERIFY(runcontrol::FindUnfinishedRuns(dir_->path().toStdString()).empty());
    runcontrol::RecoveredRun taken;
    std::string error;
    QVERIFY(!runcontrol::RecoverRun(settings, taken, error));
    controller_->Stop();
    QCOMPARE(Finished(finished).reason, capacity::StopReason::kOperator);
    QCOMPARE(finished.at(0).at(1).toString(), QString()); // its own end writes every file
    QVERIFY(!finished.at(0).at(0).value<capacity::Summary>().reportMissing);
    QVERIFY(Lockable(settings));
    QVERIFY(runcontrol::FindRunsToFinish(dir_->path().toStdString()).empty());
}

// A full log folder: the workbook goes to the fallback folder, and the end says that, not "not saved" as well.
void CapacityControllerTest::ALogSavedElsewhereIsNotToldAsNotSaved() {
    QSignalSpy finished(controller_.get(), &CapacityController::finished);
    module_->saveSays = QStringLiteral("记录文件无法保存到程序目录，已另存为：\n/home/u/Documents/x.xlsx");
    controller_->Start(Settings());
    Finished(finished);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(1).toString(), module_->saveSays);
}

void CapacityControllerTest::AFailedReportIsToldAndKeptAsMissing() {
    QSignalSpy finished(controller_.get(), &CapacityController::finished);
    // Something takes the report's name while the test runs: the writer refuses it.
    connect(controller_.get(), &CapacityController::started, this,
            [this] { capacity::WriteNewFile(controller_->Files().html, "taken"); });
    controller_->Start(Settings());
    const capacity::Summary s = Finished(finished);
    QCOMPARE(finished.count(), 1);
    QVERIFY2(finished.at(0).at(1).toString().contains(QStringLiteral("报告未能写出")),
             qPrintable(finished.at(0).at(1).toString()));
    QVERIFY(s.reportMissing);
    std::string text, error;
    QVERIFY(capacity::ReadSmallFile(controller_->Files().summary, text, error));
    QVERIFY2(text.find("\"report_missing\": true") != std::string::npos, text.c_str());
    QCOMPARE(runcontrol::FindMissingReports(dir_->path().toStdString()),
             std::vector<std::string>{controller_->Files().summary});
}

void CapacityControllerTest::AReportDrawnAlongsideEndsTheTestWhenItIsThere_data() {
    QTest::addColumn<QString>("report");
    QTest::newRow("drawn") << QString();
    QTest::newRow("failed") << QStringLiteral("the helper failed");
}

// loadctl's helper draws the report while the event loop goes on: until it says how that went, the test holds
// its lock and its summary says the report is missing.
void CapacityControllerTest::AReportDrawnAlongsideEndsTheTestWhenItIsThere() {
    QFETCH(QString, report);
    QSignalSpy finished(controller_.get(), &CapacityController::finished);
    std::function<void(const QString&)> reportDone;
    controller_->SetReportStarter([&](const capacity::CapacityFiles&, const capacity::Summary&,
                                      std::function<void(const QString&)> done) { reportDone = std::move(done); });
    controller_->Start(Settings());
    QTRY_VERIFY(reportDone);
    QTest::qWait(50);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(reports_, 0); // the starter draws it, not the writer
    const std::string settings = controller_->Files().settings;
    QVERIFY(!Lockable(settings));
    std::string text, error;
    QVERIFY(capacity::ReadSmallFile(controller_->Files().summary, text, error));
    QVERIFY2(text.find("\"report_missing\": true") != std::string::npos, text.c_str());

    reportDone(report);
    QCOMPARE(finished.count(), 1);
    const capacity::Summary s = finished.at(0).at(0).value<capacity::Summary>();
    QCOMPARE(s.reportMissing, !report.isEmpty());
    QCOMPARE(finished.at(0).at(1).toString().contains(report.isEmpty() ? QStringLiteral("报告") : report),
             !report.isEmpty());
    QVERIFY(Lockable(settings));
    QVERIFY(capacity::ReadSmallFile(controller_->Files().summary, text, error));
    QVERIFY2(text.find(report.isEmpty() ? "\"report_missing\": false" : "\"report_missing\": true") !=
                 std::string::npos,
             text.c_str());
}

QTEST_GUILESS_MAIN(CapacityControllerTest)
#include "tst_capacity_controller.moc"
