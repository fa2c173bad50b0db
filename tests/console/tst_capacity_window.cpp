// The capacity test from the window, against the simulated module run fast: 测试 → 容量测试…, the dialog's
// 开始, the indicator while it runs, and at the end the output off, the workbook saved, the report written and
// the summary shown. Then a test a crash left behind, offered at start-up.
#include "broker_fixture.h"
#include "broker_link.h"
#include "capacity_dialog.h"
#include "capacity_summary_dialog.h"
#include "capacity_view.h"
#include "data_file.h"
#include "new_file.h"
#include "remembered_test.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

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
    void ARunACrashLeftIsOfferedAndWritten();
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
    QCOMPARE(console::RememberedTestSettings().label, std::string("sim"));
    QCOMPARE(console::RememberedTestSettings().ratedCapacityMah, std::optional<double>(500));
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

    QStringList asked;
    f.Window().CapacityRuns().SetAsker([&](const QString& question) {
        asked << question;
        return true;
    });
    f.Window().CapacityRuns().OfferRecovery(f.Folder());
    QCOMPARE(asked.size(), 1);
    QVERIFY(asked[0].contains(QStringLiteral("crashed")));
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

void CapacityWindowTest::TheDialogOpensWithTheLastValues() {
    WindowFixture f;
    QVERIFY(f.OpenPort());
    capacity::CapacitySettings kept;
    kept.label = "kept";
    kept.ratedCapacityMah = 2600;
    kept.currentA = 1.5;
    QVERIFY(console::RememberTestSettings(kept)); // as a run before this start left it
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
