// The capacity test's dialogs: what the operator sets comes back as the test's settings, and the summary shows
// every figure.
#include "capacity_dialog.h"
#include "capacity_summary_dialog.h"
#include "language.h"
#include "message_box.h"
#include "remembered_capacity.h"
#include "summary_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

using namespace loadpanel::console;

using loadpanel::console::CapacityDialog;
using loadpanel::console::CapacitySummaryDialog;
namespace capacity = loadpanel::capacity;

// Qt Test calls initTestCase() once before the other slots, then runs those in the order declared
// here. The tests share only the environment set there and the settings file below config_; each
// builds its own dialogs.
class CapacityDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void DefaultsAreTheRulesDefaults();
    void WhatIsSetComesBack();
    void SummaryShowsEveryRow();
    void OperatorTextIsNeverMarkup();
    void SummaryShowsTimesAsPeopleReadThem();
    void LastValuesAreKeptForTheNextStart();

private:
    // Lives as long as the test object and removes the directory, with the settings written into
    // it, when destroyed.
    QTemporaryDir config_;
};

namespace {

// Finds a box by its visible caption, so the tests depend on the dialog being built in Chinese.
// qFatal() ends the process when nothing matches, so callers use the result without a null check.
QCheckBox* Check(QWidget& dialog, const QString& caption) {
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
        if (box->text() == caption) {
            return box;
        }
    }
    qFatal("no check box %s", qPrintable(caption));
}

// A spin box has no caption of its own, so it is found by its accessible name, which the tests
// expect to be the same text as its check box's caption.
QDoubleSpinBox* Number(QWidget& dialog, const QString& accessibleName) {
    for (QDoubleSpinBox* box : dialog.findChildren<QDoubleSpinBox*>()) {
        if (box->accessibleName() == accessibleName) {
            return box;
        }
    }
    qFatal("no number box %s", qPrintable(accessibleName));
}

} // namespace

// The environment is set before a test touches the settings, because
// LastValuesAreKeptForTheNextStart() deletes and overwrites the settings file. A failed check here
// makes Qt Test skip the remaining tests.
void CapacityDialogsTest::initTestCase() {
    QVERIFY(config_.isValid());
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    // A zone with an offset, so a time shown in UTC or with its offset is caught.
    qputenv("TZ", "Asia/Shanghai");
    // Has the C library read TZ again; not every time conversion function does so by itself.
    tzset();
}

// Passes default settings through the dialog untouched. The rules are compared with a fresh
// StopRules, so a changed default needs no edit here, while the current, the cut-off and the power
// limit are pinned to literal values.
void CapacityDialogsTest::DefaultsAreTheRulesDefaults() {
    const CapacityDialog dialog{capacity::CapacitySettings{}};
    const capacity::CapacitySettings s = dialog.Settings();
    const capacity::StopRules defaults;
    QCOMPARE(s.currentA, 1.0);
    QCOMPARE(s.cutoffV, 3.0);
    QCOMPARE(s.powerLimitW, 25.0);
    // A rated capacity that was not given must come back as an empty optional, not as 0 mAh.
    QVERIFY(!s.ratedCapacityMah);
    QCOMPARE(s.rules.protectionTrip, defaults.protectionTrip);
    QCOMPARE(s.rules.outputFoundOff, defaults.outputFoundOff);
    QCOMPARE(s.rules.currentCollapse, defaults.currentCollapse);
    QCOMPARE(s.rules.collapseBelowA, defaults.collapseBelowA);
    QCOMPARE(s.rules.collapseReadings, defaults.collapseReadings);
    QCOMPARE(s.rules.voltageAtOrBelowV, defaults.voltageAtOrBelowV);
    QCOMPARE(s.rules.temperatureC, defaults.temperatureC);
    // These three limits are off unless the operator ticks them, so their optionals stay empty.
    QVERIFY(!s.rules.capacityAh && !s.rules.energyWh && !s.rules.durationS);
}

// Changes some fields through their widgets and reads everything back through Settings(). The
// spaces around the label must be trimmed, and protectionTrip, which is not touched, must stay on.
void CapacityDialogsTest::WhatIsSetComesBack() {
    CapacityDialog dialog{capacity::CapacitySettings{}};
    dialog.findChild<QLineEdit*>(QStringLiteral("TestLabel"))->setText(QStringLiteral("  18650 蓝 "));
    dialog.findChild<QSpinBox*>(QStringLiteral("TestRated"))->setValue(2600);
    dialog.findChild<QDoubleSpinBox*>(QStringLiteral("TestCurrent"))->setValue(9); // clamped to the module's 5 A
    dialog.findChild<QDoubleSpinBox*>(QStringLiteral("TestCutoff"))->setValue(2.8);
    Check(dialog, QStringLiteral("电压 ≤"))->setChecked(true);
    Number(dialog, QStringLiteral("电压 ≤"))->setValue(3.05);
    Check(dialog, QStringLiteral("时间 ≥"))->setChecked(true);
    // The box takes hours and the rule holds seconds: 1.5 h comes back as 1.5 × 3600 = 5400 s.
    Number(dialog, QStringLiteral("时间 ≥"))->setValue(1.5);
    Check(dialog, QStringLiteral("温度 ≥"))->setChecked(false);
    Check(dialog, QStringLiteral("输出被关闭"))->setChecked(false);
    // Clearing the check box disables its number, and the rule then comes back empty, whatever
    // number the box still holds.
    QVERIFY(!Number(dialog, QStringLiteral("温度 ≥"))->isEnabled());
    dialog.SetSleepNote(QStringLiteral("无法阻止系统休眠"));

    const capacity::CapacitySettings s = dialog.Settings();
    QCOMPARE(QString::fromStdString(s.label), QStringLiteral("18650 蓝"));
    QCOMPARE(s.ratedCapacityMah, std::optional<double>(2600));
    QCOMPARE(s.currentA, 5.0);
    QCOMPARE(s.cutoffV, 2.8);
    QCOMPARE(s.rules.voltageAtOrBelowV, std::optional<double>(3.05));
    QCOMPARE(s.rules.durationS, std::optional<double>(5400));
    QVERIFY(!s.rules.temperatureC);
    QVERIFY(!s.rules.outputFoundOff);
    QVERIFY(s.rules.protectionTrip);
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("TestSleepNote"))->text(), QStringLiteral("无法阻止系统休眠"));
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("TestStart"))->text(), QStringLiteral("开始"));
}

void CapacityDialogsTest::SummaryShowsEveryRow() {
    capacity::Summary summary;
    summary.settings.label = "cell";
    summary.capacityAh = 2.345;
    summary.reason = capacity::StopReason::kTripUvlo;
    const CapacitySummaryDialog dialog(summary, QString(), QStringLiteral("报告未写出：磁盘已满"));
    // The expected rows come from SummaryRows() itself, so a row added there is checked here too.
    // Row i must be shown in the label named SummaryValue_i.
    const auto rows = capacity::SummaryRows(summary);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto* value = dialog.findChild<QLabel*>(QStringLiteral("SummaryValue_%1").arg(i));
        QVERIFY(value != nullptr);
        // The dialog may break a value into lines where the row's text has "；", so line breaks are
        // turned back before comparing.
        QCOMPARE(value->text().replace(QLatin1Char('\n'), QStringLiteral("；")), QString::fromStdString(rows[i].value));
        QCOMPARE(value->accessibleName(), QString::fromStdString(rows[i].caption));
    }
    // With an empty report path there is nothing to open, so the button must be disabled.
    QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("SummaryOpenReport"))->isEnabled());
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("SummaryProblem"))->text(),
             QStringLiteral("报告未写出：磁盘已满"));
}

// A label is the operator's text: "<b>" stays as typed in the summary and in every message box.
void CapacityDialogsTest::OperatorTextIsNeverMarkup() {
    // Besides the tag, the label holds %1 and %2, which a later QString::arg() call would replace
    // if the label had already been inserted into a pattern.
    const QString label = QStringLiteral("%2<b>x</b>%1");
    capacity::Summary summary;
    summary.settings.label = label.toStdString();
    const CapacitySummaryDialog dialog(summary, QString(), QStringLiteral("<i>") + label);
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    // Guards the loop below, which would pass without checking anything if no labels were found.
    QVERIFY(labels.size() > 2);
    bool shown = false;
    for (const QLabel* l : labels) {
        QVERIFY2(l->textFormat() == Qt::PlainText, qPrintable(l->objectName() + QLatin1Char(' ') + l->text()));
        shown = shown || l->text() == label;
    }
    QVERIFY(shown);

    QList<std::pair<Qt::TextFormat, QString>> boxes;
    // A message box blocks its caller until it is answered, so this must be called before the box
    // opens. The zero timer then fires in the box's own event loop, where the box is the active
    // modal widget, records its format and text, and clicks a button.
    const auto answerNextBox = [&] {
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            boxes.append({box->textFormat(), box->text()});
            // A single button means a plain message, answered with OK. Otherwise it is a question,
            // answered with No, which is why AskYesNo() must return false.
            box->button(box->buttons().size() == 1 ? QMessageBox::Ok : QMessageBox::No)->click();
        });
    };
    answerNextBox();
    ShowMessage(nullptr, label);
    answerNextBox();
    QVERIFY(!AskYesNo(nullptr, QStringLiteral("t"), label, true));
    QCOMPARE(boxes.size(), 2);
    for (const auto& [format, text] : boxes) {
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(text, label);
    }
}

void CapacityDialogsTest::SummaryShowsTimesAsPeopleReadThem() {
    capacity::Summary summary;
    // The first number is 15:52:25 read as UTC; taking off 8 hours gives the instant when
    // Shanghai's clock shows that time. The 999 ms catch rounding up, which would show 15:52:26.
    summary.startMs = 1'798'213'945'000 - 8 * 3'600'000 + 999; // 2026-12-25 15:52:25.999 in Shanghai
    summary.endMs = summary.startMs + 3'600'000;
    const CapacitySummaryDialog dialog(summary, QString(), QString());
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("SummaryValue_1"))->text(),
             QStringLiteral("2026-12-25 15:52:25"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("SummaryValue_2"))->text(),
             QStringLiteral("2026-12-25 16:52:25"));
}

void CapacityDialogsTest::LastValuesAreKeptForTheNextStart() {
    // Starts with no file, so the check for defaults does not depend on what ran earlier.
    QFile::remove(loadpanel::i18n::SettingsFilePath());
    QCOMPARE(RememberedCapacitySettings().label, std::string()); // nothing kept: the defaults
    capacity::CapacitySettings started;
    started.label = "18650 蓝";
    started.ratedCapacityMah = 2600;
    started.currentA = 1.5;
    started.cutoffV = 2.9;
    started.powerLimitW = 12;
    started.rules.durationS = 7200;
    // A rule switched off must come back off, not return to its default temperature.
    started.rules.temperatureC.reset();
    started.startMs = 1'798'213'945'000; // the run's own, not the dialog's
    started.logName = "x";
    QVERIFY(RememberCapacitySettings(started));

    // Goes through the stored settings and a new dialog, so a value lost in either step fails the
    // test.
    const CapacityDialog dialog{RememberedCapacitySettings()};
    const capacity::CapacitySettings shown = dialog.Settings();
    QCOMPARE(QString::fromStdString(shown.label), QStringLiteral("18650 蓝"));
    QCOMPARE(shown.ratedCapacityMah, std::optional<double>(2600));
    QCOMPARE(shown.currentA, 1.5);
    QCOMPARE(shown.cutoffV, 2.9);
    QCOMPARE(shown.powerLimitW, 12.0);
    QCOMPARE(shown.rules.durationS, std::optional<double>(7200));
    QVERIFY(!shown.rules.temperatureC);
    QCOMPARE(RememberedCapacitySettings().startMs, std::int64_t{0});
    QCOMPARE(RememberedCapacitySettings().logName, std::string());

    // A file that holds something else gives the defaults.
    QFile file(loadpanel::i18n::SettingsFilePath());
    // WriteOnly truncates the file, so the 2600 mAh kept above is gone. The text written is broken
    // JSON, and reading it must give an empty rated capacity.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[capacity_test]\nlast=\"{not json\"\n");
    file.close();
    QVERIFY(!RememberedCapacitySettings().ratedCapacityMah);
}

// Makes the QApplication that the dialogs need, then runs the slots.
QTEST_MAIN(CapacityDialogsTest)
#include "tst_capacity_dialogs.moc"
