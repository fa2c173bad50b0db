// The capacity test from the window, against the simulated module run fast: 测试 → 容量测试…, the dialog's
// 开始, the indicator while it runs, and at the end the output off, the workbook saved, the report written and
// the summary shown. Then a test a crash left behind, offered at start-up.
#include "broker_fixture.h"
#include "broker_link.h"
#include "capacity_dialog.h"
#include "capacity_recovery.h"
#include "capacity_results.h"
#include "capacity_summary_dialog.h"
#include "capacity_view.h"
#include "data_file.h"
#include "guarded_controls.h"
#include "new_file.h"
#include "registers.h"
#include "remembered_capacity.h"
#include "result_store.h"
#include "run_guard.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace loadpanel;

namespace {

sim::SimOptions FastSmallCell() {
    sim::SimOptions options;
    options.speed = 100;
    options.capacityAh = 0.5; // 30 minutes at 1 A: about 18 s
    return options;
}

template <typename T> T* TopLevel() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(widget); found != nullptr && found->isVisible()) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

class CapacityWindowTest : public QObject {
    Q_OBJECT

private slots:
    void AFastDischargeEndsAtTheCutOffWithItsFiles();
    void ABrokerStartedDuringATestIsToldOfIt();
    void ARunACrashLeftIsOfferedAndWritten();
    void WhileATestRunsTheModuleCommandsAreGuarded();
    void ALabelIsShownAsTypedInTheRecoveryQuestion();
    void AFailedReportIsOfferedAgainAndARunningTestNever();
    void TheDialogOpensWithTheLastValues();
};

void CapacityWindowTest::AFastDischargeEndsAtTheCutOffWithItsFiles() {
    WindowFixture f(FastSmallCell());
    QVERIFY(f.OpenPort());
    // The bench publishes on a broker: the test's start and stop go there too.
    mqtt::testing::Broker broker;
    mqtt::testing::Subscriber events(broker.Port(), {"loadpanel/bench7/1/event"});
    mqtt::StoredBroker stored;
    stored.enabled = true;
    stored.url = QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.Port());
    QVERIFY(mqtt::ParseBrokerUrl(stored.url.toStdString(), stored.settings).empty());
    stored.settings.bench = "bench7";
    QCOMPARE(f.Window().Broker().Apply(stored), QString());
    console::CapacityView& view = f.Window().CapacityRuns();
    QSignalSpy finished(&view.Controller(), &runcontrol::CapacityController::finished);

    // The dialog is modal: fill it in from inside its own event loop.
    bool filled = false;
    QTimer::singleShot(200, this, [&] {
        auto* dialog = TopLevel<console::CapacityDialog>();
        QVERIFY(dialog != nullptr);
        dialog->findChild<QLineEdit*>(QStringLiteral("TestLabel"))->setText(QStringLiteral("sim"));
        dialog->findChild<QDoubleSpinBox*>(QStringLiteral("TestCurrent"))->setValue(1.0);
        dialog->findChild<QDoubleSpinBox*>(QStringLiteral("TestCutoff"))->setValue(3.0);
        dialog->findChild<QSpinBox*>(QStringLiteral("TestRated"))->setValue(500);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("TestStart")), Qt::LeftButton);
        filled = true;
    });
    f.Window().findChild<QAction*>(QStringLiteral("CapacityTestAction"))->trigger();
    QVERIFY(filled);

    QTRY_VERIFY_WITH_TIMEOUT(view.Indicator()->text().startsWith(QStringLiteral("测试中 ")), 10000);
    QVERIFY(view.Indicator()->isVisible());
    // Once readings come, the rule that will end it.
    QTRY_VERIFY_WITH_TIMEOUT(view.Indicator()->text().contains(QStringLiteral("模块截止电压 3.00 V")), 5000);
    // The whole text, in a corner sized to it; the full one in its tooltip.
    const QFontMetrics metrics(view.Indicator()->font());
    QVERIFY(metrics.horizontalAdvance(view.Indicator()->text()) <= view.Indicator()->contentsRect().width());
    QCOMPARE(view.Indicator()->toolTip(), view.Indicator()->text());
    // What was started with is kept for the next start.
    QCOMPARE(console::RememberedCapacitySettings().label, std::string("sim"));
    QCOMPARE(console::RememberedCapacitySettings().ratedCapacityMah, std::optional<double>(500));
    QVERIFY(!f.Window().findChild<QAction*>(QStringLiteral("CapacityTestAction"))->isEnabled());

    for (int waited = 0; finished.isEmpty() && waited < 120; ++waited) {
        finished.wait(1000);
    }
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(1).toString(), QString());
    const auto summary = finished.at(0).at(0).value<capacity::Summary>();
    QCOMPARE(summary.reason, capacity::StopReason::kTripUvlo);
    QVERIFY(summary.capacityAh > 0.4 && summary.capacityAh < 0.55);

    // Output off, as the module and the button say.
    QCOMPARE(f.Sim().Registers()[protocol::RegOutput], std::uint16_t{0});
    QVERIFY(!f.Window().Session().OutputShownOn());
    // The workbook saved, the report beside it.
    QCOMPARE(f.Window().Session().Record(), session::RecordState::Off);
    const capacity::CapacityFiles& files = view.Controller().Files();
    const QString base = QString::fromStdString(files.settings).chopped(int(std::strlen(capacity::kSettingsSuffix)));
    QVERIFY2(QFile::exists(base + QStringLiteral(".xlsx")), qPrintable(base));
    QVERIFY(QFileInfo(base).fileName().startsWith(QStringLiteral("sim_")));
    // The data file beside it, from which a crashed test is recovered.
    QVERIFY(QFile::exists(base + QStringLiteral(".data.csv")));
    for (const std::string& path : {files.summary, files.html, files.pdf}) {
        QVERIFY2(QFile::exists(QString::fromStdString(path)), path.c_str());
    }
    // The summary shown, the indicator gone.
    auto* shown = TopLevel<console::CapacitySummaryDialog>();
    QVERIFY(shown != nullptr);
    QVERIFY(!view.Indicator()->isVisible());
    QVERIFY(f.Window().findChild<QAction*>(QStringLiteral("CapacityTestAction"))->isEnabled());
    shown->close();
    QVERIFY(f.Messages().Texts().isEmpty());

    const auto eventsNamed = [&](const char* word) {
        std::vector<QJsonObject> found;
        for (const auto& message : events.On("loadpanel/bench7/1/event")) {
            if (message.Json().value("event").toString() == QLatin1String(word)) {
                found.push_back(message.Json());
            }
        }
        return found;
    };
    QTRY_COMPARE_WITH_TIMEOUT(eventsNamed("test_stop").size(), std::size_t{1}, 5000);
    const auto starts = eventsNamed("test_start");
    QCOMPARE(starts.size(), std::size_t{1});
    QCOMPARE(starts[0].value("settings").toObject().value("label").toString(), QStringLiteral("sim"));
    const QJsonObject stopped = eventsNamed("test_stop")[0].value("summary").toObject();
    QVERIFY(!stopped.isEmpty());
    QCOMPARE(stopped.value("stop_reason").toString(),
             QString::fromStdString(capacity::StopReasonWord(capacity::StopReason::kTripUvlo)));
}

// Publishing switched on while a test runs: the broker hears of the test at once, as if it had just started.
void CapacityWindowTest::ABrokerStartedDuringATestIsToldOfIt() {
    WindowFixture f(FastSmallCell());
    QVERIFY(f.OpenPort());
    console::CapacityView& view = f.Window().CapacityRuns();
    QSignalSpy finished(&view.Controller(), &runcontrol::CapacityController::finished);
    QTimer::singleShot(200, this, [&] {
        auto* dialog = TopLevel<console::CapacityDialog>();
        QVERIFY(dialog != nullptr);
        dialog->findChild<QLineEdit*>(QStringLiteral("TestLabel"))->setText(QStringLiteral("late"));
        dialog->findChild<QDoubleSpinBox*>(QStringLiteral("TestCurrent"))->setValue(1.0);
        dialog->findChild<QDoubleSpinBox*>(QStringLiteral("TestCutoff"))->setValue(3.0);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("TestStart")), Qt::LeftButton);
    });
    f.Window().findChild<QAction*>(QStringLiteral("CapacityTestAction"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(view.Controller().CurrentPhase(), runcontrol::CapacityController::Phase::kRunning, 10000);

    mqtt::testing::Broker broker;
    mqtt::testing::Subscriber sub(broker.Port(), {"loadpanel/bench8/1/event", "loadpanel/bench8/1/state"});
    mqtt::StoredBroker stored;
    stored.enabled = true;
    stored.url = QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.Port());
    QVERIFY(mqtt::ParseBrokerUrl(stored.url.toStdString(), stored.settings).empty());
    stored.settings.bench = "bench8";
    QCOMPARE(f.Window().Broker().Apply(stored), QString());

    QVERIFY(sub.WaitForCount("loadpanel/bench8/1/state", 1));
    QCOMPARE(sub.On("loadpanel/bench8/1/state")[0].Json().value("test").toString(), QStringLiteral("running"));
    // Told once connected (a message queued before the first connect could be lost), so other events may come
    // first.
    const auto startEvent = [&sub]() -> QJsonObject {
        for (const auto& message : sub.On("loadpanel/bench8/1/event")) {
            if (message.Json().value("event").toString() == QLatin1String("test_start")) {
                return message.Json();
            }
        }
        return {};
    };
    QTRY_VERIFY_WITH_TIMEOUT(!startEvent().isEmpty(), 10000);
    QCOMPARE(startEvent().value("settings").toObject().value("label").toString(), QStringLiteral("late"));

    view.Controller().Stop();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    if (auto* shown = TopLevel<console::CapacitySummaryDialog>()) {
        shown->close();
    }
}

void CapacityWindowTest::ARunACrashLeftIsOfferedAndWritten() {
    WindowFixture f;
    // What a crash leaves: the settings and a data file, no summary.
    capacity::CapacitySettings settings;
    settings.label = "crashed";
    settings.logName = "crashed_2027-01-01_10时00分00秒";
    settings.startMs = 1'800'000'000'000;
    const std::string folder = f.Folder().toStdString();
    QCOMPARE(capacity::WriteNewFile(capacity::CapacityFilesFor(folder, settings.logName).settings,
                                    capacity::SettingsJson(settings)),
             std::string());
    std::string error;
    auto data = log::DataFile::Create(log::DataFilePath(folder, settings.logName), settings.startMs, false, error);
    QVERIFY2(data, error.c_str());
    protocol::Measurement m;
    m.acceptedMs = settings.startMs + 500;
    m.voltage10mV = 390;
    m.currentMa = 1000;
    m.capacityMah = 12;
    m.outputOn = true;
    QVERIFY(data->Append(m, ""));
    data.reset();

    // The cell library the settings name, where the recovered result goes by itself.
    const QString library = QDir(f.Folder()).filePath(QStringLiteral("lab.sqlite"));
    QVERIFY(QDir().mkpath(f.ConfigFolder() + QStringLiteral("/loadpanel")));
    QSettings(f.ConfigFolder() + QStringLiteral("/loadpanel/loadpanel.conf"), QSettings::IniFormat)
        .setValue(QStringLiteral("cells/library"), library);

    QStringList asked;
    f.Window().CapacityRuns().SetAsker([&](const QString& question) {
        asked << question;
        return true;
    });
    f.Window().CapacityRuns().OfferRecovery(f.Folder());
    QCOMPARE(asked.size(), 1);
    QVERIFY(asked[0].contains(QStringLiteral("crashed")));
    // Stored against its label, marked interrupted.
    const auto stored = [&library] {
        QProcess show;
        show.start(cells::CellsHelperPath(), {QStringLiteral("show"), QStringLiteral("crashed"),
                                              QStringLiteral("--json"), QStringLiteral("--library"), library});
        return show.waitForFinished(30000) && show.exitCode() == 0 ? show.readAllStandardOutput() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(stored().contains("\"interrupted\": true"), 30000);
    const capacity::CapacityFiles files = capacity::CapacityFilesFor(folder, settings.logName);
    QVERIFY(QFile::exists(QString::fromStdString(files.summary)));
    QVERIFY(QFile::exists(QString::fromStdString(files.pdf)));
    auto* shown = TopLevel<console::CapacitySummaryDialog>();
    QVERIFY(shown != nullptr);
    shown->close();
    // Written once: not offered again.
    f.Window().CapacityRuns().OfferRecovery(f.Folder());
    QCOMPARE(asked.size(), 1);
}

// 停 止 or ON/OFF ask and then end the test cleanly; every other control that sends to the module is off, and
// clicking a disabled preset box does not stop the poll either.
void CapacityWindowTest::WhileATestRunsTheModuleCommandsAreGuarded() {
    sim::SimOptions options;
    options.speed = 100;
    options.capacityAh = 20; // runs until ended here
    WindowFixture f(options);
    QVERIFY(f.OpenPort());
    console::CapacityView& view = f.Window().CapacityRuns();
    runcontrol::CapacityController& tests = view.Controller();
    QSignalSpy finished(&tests, &runcontrol::CapacityController::finished);
    QStringList asked;
    bool answer = false;
    f.Window().Guarded().SetAsker([&](const QString& question) {
        asked << question;
        return answer;
    });
    const char* const disabled[] = {"Command1", "Combo1",       "Combo2",   "Command3", "Command2",
                                    "Command4", "Command_OK1",  "Command6", "Text3",    "Text4",
                                    "Text5",    "Combo_Addr_2", "Combo6"};
    const char* const asking[] = {"Command5", "Command_OK3"};

    capacity::CapacitySettings settings;
    settings.label = "guarded";
    settings.currentA = 1.0;
    settings.cutoffV = 3.0;
    settings.powerLimitW = 25;
    tests.Start(settings);
    QTRY_VERIFY_WITH_TIMEOUT(tests.Run() != nullptr && tests.Run()->Readings().size() >= 2, 10000);
    for (const char* name : disabled) {
        QVERIFY2(!f.Find<QWidget>(name)->isEnabled(), name);
    }
    for (const char* name : asking) {
        QVERIFY2(f.Find<QWidget>(name)->isEnabled(), name);
    }
    QVERIFY(f.Window().RunGuard().Held());

    // A press on a disabled preset box reaches the window's filter, and must not stop the poll.
    QTest::mouseClick(f.Box("Text3"), Qt::LeftButton);
    QVERIFY(f.Window().Session().Acquiring());
    QVERIFY(!f.Window().Session().PresetsHeld());
    // No: the test goes on, polled, the output on.
    for (const char* name : asking) {
        QTest::mouseClick(f.Button(name), Qt::LeftButton);
    }
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[0], runcontrol::RunGuard::Question());
    QVERIFY(f.Window().Session().Acquiring());
    QCOMPARE(f.Sim().Registers()[protocol::RegOutput], std::uint16_t{1});
    const std::size_t before = tests.Run()->Readings().size();
    QTRY_VERIFY_WITH_TIMEOUT(tests.Run()->Readings().size() > before + 1, 5000);
    // The keyboard cannot reach a disabled control either.
    f.Box("Text4")->setFocus();
    QVERIFY(!f.Box("Text4")->hasFocus());

    // Yes on 停 止: the test ends as the 停止测试 item ends it.
    answer = true;
    QTest::mouseClick(f.Button("Command_OK3"), Qt::LeftButton);
    for (int waited = 0; finished.isEmpty() && waited < 30; ++waited) {
        finished.wait(1000);
    }
    QCOMPARE(finished.count(), 1);
    const auto summary = finished.at(0).at(0).value<capacity::Summary>();
    QCOMPARE(summary.reason, capacity::StopReason::kOperator);
    QCOMPARE(f.Sim().Registers()[protocol::RegOutput], std::uint16_t{0});
    QVERIFY(!f.Window().Session().Acquiring());
    QCOMPARE(f.Window().Session().Record(), session::RecordState::Off);
    // Every reading of the test is in its data file: the summary's count is the file's.
    const capacity::CapacityFiles& files = tests.Files();
    const QString base = QString::fromStdString(files.settings).chopped(int(std::strlen(capacity::kSettingsSuffix)));
    QFile data(base + QStringLiteral(".data.csv"));
    QVERIFY(data.open(QIODevice::ReadOnly));
    const int rows = int(data.readAll().count('\n')) - 1;
    QCOMPARE(std::size_t(rows), summary.readings);
    QVERIFY(QFile::exists(QString::fromStdString(files.summary)));

    // Over: the controls come back, as the session has them.
    QVERIFY(!f.Window().RunGuard().Held());
    for (const char* name : disabled) {
        // The record button as the session has it: the test's log is saved, none is open.
        const bool expected = QByteArray(name) != "Command6" || f.Window().Session().RecordButtonEnabled();
        QVERIFY2(f.Find<QWidget>(name)->isEnabled() == expected, name);
    }
    QVERIFY(f.Messages().Texts().isEmpty());
    if (auto* shown = TopLevel<console::CapacitySummaryDialog>()) {
        shown->close();
    }
}

// A label with "%" and markup, in the question that offers a crashed test's report.
void CapacityWindowTest::ALabelIsShownAsTypedInTheRecoveryQuestion() {
    WindowFixture f;
    capacity::CapacitySettings settings;
    settings.label = "%2<b>x</b>%1";
    settings.logName = "x_2027-01-01_10时00分00秒";
    settings.startMs = 1'800'000'000'000;
    const std::string folder = f.Folder().toStdString();
    QCOMPARE(capacity::WriteNewFile(capacity::CapacityFilesFor(folder, settings.logName).settings,
                                    capacity::SettingsJson(settings)),
             std::string());
    std::string error;
    auto data = log::DataFile::Create(log::DataFilePath(folder, settings.logName), settings.startMs, false, error);
    QVERIFY2(data, error.c_str());
    protocol::Measurement m;
    m.acceptedMs = settings.startMs + 500;
    m.voltage10mV = 390;
    m.outputOn = true;
    QVERIFY(data->Append(m, ""));
    data.reset();
    QStringList asked;
    f.Window().CapacityRuns().SetAsker([&](const QString& question) {
        asked << question;
        return false;
    });
    f.Window().CapacityRuns().OfferRecovery(f.Folder());
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked[0].contains(QStringLiteral("“%2<b>x</b>%1”（1 个读数）")), qPrintable(asked[0]));
}

namespace {

// What a crash leaves of a test: its settings and a data file of one reading.
capacity::CapacityFiles LeaveTest(const std::string& folder, const std::string& label, const std::string& logName) {
    capacity::CapacitySettings settings;
    settings.label = label;
    settings.logName = logName;
    settings.startMs = 1'800'000'000'000;
    const capacity::CapacityFiles files = capacity::CapacityFilesFor(folder, logName);
    capacity::WriteNewFile(files.settings, capacity::SettingsJson(settings));
    std::string error;
    auto data = log::DataFile::Create(log::DataFilePath(folder, logName), settings.startMs, false, error);
    protocol::Measurement m;
    m.acceptedMs = settings.startMs + 500;
    m.voltage10mV = 390;
    m.currentMa = 1000;
    m.outputOn = true;
    if (data) {
        data->Append(m, "");
    }
    return files;
}

} // namespace

void CapacityWindowTest::AFailedReportIsOfferedAgainAndARunningTestNever() {
    WindowFixture f;
    const std::string folder = f.Folder().toStdString();
    // A test whose report failed at its end: the summary is there and says so.
    const capacity::CapacityFiles failed = LeaveTest(folder, "nopdf", "nopdf_2027-01-01_10时00分00秒");
    {
        runcontrol::RecoveredRun test;
        std::string error;
        QVERIFY2(runcontrol::RecoverRun(failed.settings, test, error), error.c_str());
        QCOMPARE(runcontrol::WriteRunResults(test.files, test.summary, test.readings,
                                             [](const capacity::CapacityFiles&, const capacity::Summary&,
                                                const std::vector<protocol::Measurement>&) {
                                                 return QStringLiteral("No space left on device");
                                             })
                     .size(),
                 1);
    }
    // A test another window runs in the same folder: its settings file is held.
    const capacity::CapacityFiles running = LeaveTest(folder, "running", "running_2027-01-02_10时00分00秒");
    const int runner = ::open(running.settings.c_str(), O_RDONLY | O_CLOEXEC);
    QVERIFY(runner >= 0 && ::flock(runner, LOCK_EX | LOCK_NB) == 0);

    QStringList asked;
    f.Window().CapacityRuns().SetAsker([&](const QString& question) {
        asked << question;
        return true;
    });
    f.Window().CapacityRuns().OfferRecovery(f.Folder());
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked[0].contains(QStringLiteral("nopdf")) && asked[0].contains(QStringLiteral("报告未能写出")),
             qPrintable(asked[0]));
    QVERIFY(QFile::exists(QString::fromStdString(failed.pdf)));
    QVERIFY(QFile::exists(QString::fromStdString(failed.html)));
    QVERIFY(!QFile::exists(QString::fromStdString(running.summary)));
    auto* shown = TopLevel<console::CapacitySummaryDialog>();
    QVERIFY(shown != nullptr);
    shown->close();
    f.Window().CapacityRuns().OfferRecovery(f.Folder());
    QCOMPARE(asked.size(), 1);
    ::close(runner);
}

void CapacityWindowTest::TheDialogOpensWithTheLastValues() {
    WindowFixture f;
    QVERIFY(f.OpenPort());
    capacity::CapacitySettings kept;
    kept.label = "kept";
    kept.ratedCapacityMah = 2600;
    kept.currentA = 1.5;
    QVERIFY(console::RememberCapacitySettings(kept)); // as a run before this start left it
    QString label;
    int rated = 0;
    double current = 0;
    QTimer::singleShot(200, this, [&] {
        auto* dialog = TopLevel<console::CapacityDialog>();
        QVERIFY(dialog != nullptr);
        label = dialog->findChild<QLineEdit*>(QStringLiteral("TestLabel"))->text();
        rated = dialog->findChild<QSpinBox*>(QStringLiteral("TestRated"))->value();
        current = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("TestCurrent"))->value();
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("TestCancel")), Qt::LeftButton);
    });
    f.Window().findChild<QAction*>(QStringLiteral("CapacityTestAction"))->trigger();
    QCOMPARE(label, QStringLiteral("kept"));
    QCOMPARE(rated, 2600);
    QCOMPARE(current, 1.5);
    QVERIFY(!f.Window().CapacityRuns().Controller().Busy());
}

QTEST_MAIN(CapacityWindowTest)
#include "tst_capacity_window.moc"
