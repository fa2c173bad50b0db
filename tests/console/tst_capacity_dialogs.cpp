// The capacity test's dialogs: what the operator sets comes back as the test's settings, and the summary shows
// every figure.
#include "capacity_dialog.h"
#include "capacity_summary_dialog.h"
#include "message_box.h"
#include "summary_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

using namespace loadpanel::console;

using loadpanel::console::CapacityDialog;
using loadpanel::console::CapacitySummaryDialog;
namespace capacity = loadpanel::capacity;

class CapacityDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void DefaultsAreTheRulesDefaults();
    void WhatIsSetComesBack();
    void SummaryShowsEveryRow();
    void OperatorTextIsNeverMarkup();
};

namespace {

QCheckBox* Check(QWidget& dialog, const QString& caption) {
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
        if (box->text() == caption) {
            return box;
        }
    }
    qFatal("no check box %s", qPrintable(caption));
}

QDoubleSpinBox* Number(QWidget& dialog, const QString& accessibleName) {
    for (QDoubleSpinBox* box : dialog.findChildren<QDoubleSpinBox*>()) {
        if (box->accessibleName() == accessibleName) {
            return box;
        }
    }
    qFatal("no number box %s", qPrintable(accessibleName));
}

} // namespace

void CapacityDialogsTest::DefaultsAreTheRulesDefaults() {
    const CapacityDialog dialog{capacity::CapacitySettings{}};
    const capacity::CapacitySettings s = dialog.Settings();
    const capacity::StopRules defaults;
    QCOMPARE(s.currentA, 1.0);
    QCOMPARE(s.cutoffV, 3.0);
    QCOMPARE(s.powerLimitW, 25.0);
    QVERIFY(!s.ratedCapacityMah);
    QCOMPARE(s.rules.protectionTrip, defaults.protectionTrip);
    QCOMPARE(s.rules.outputFoundOff, defaults.outputFoundOff);
    QCOMPARE(s.rules.currentCollapse, defaults.currentCollapse);
    QCOMPARE(s.rules.collapseBelowA, defaults.collapseBelowA);
    QCOMPARE(s.rules.collapseReadings, defaults.collapseReadings);
    QCOMPARE(s.rules.voltageAtOrBelowV, defaults.voltageAtOrBelowV);
    QCOMPARE(s.rules.temperatureC, defaults.temperatureC);
    QVERIFY(!s.rules.capacityAh && !s.rules.energyWh && !s.rules.durationS);
}

void CapacityDialogsTest::WhatIsSetComesBack() {
    CapacityDialog dialog{capacity::CapacitySettings{}};
    dialog.findChild<QLineEdit*>(QStringLiteral("TestLabel"))->setText(QStringLiteral("  18650 蓝 "));
    dialog.findChild<QSpinBox*>(QStringLiteral("TestRated"))->setValue(2600);
    dialog.findChild<QDoubleSpinBox*>(QStringLiteral("TestCurrent"))->setValue(9); // clamped to the module's 5 A
    dialog.findChild<QDoubleSpinBox*>(QStringLiteral("TestCutoff"))->setValue(2.8);
    Check(dialog, QStringLiteral("电压 ≤"))->setChecked(true);
    Number(dialog, QStringLiteral("电压 ≤"))->setValue(3.05);
    Check(dialog, QStringLiteral("时间 ≥"))->setChecked(true);
    Number(dialog, QStringLiteral("时间 ≥"))->setValue(1.5);
    Check(dialog, QStringLiteral("温度 ≥"))->setChecked(false);
    Check(dialog, QStringLiteral("输出被关闭"))->setChecked(false);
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
    const auto rows = capacity::SummaryRows(summary);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto* value = dialog.findChild<QLabel*>(QStringLiteral("SummaryValue_%1").arg(i));
        QVERIFY(value != nullptr);
        QCOMPARE(value->text().replace(QLatin1Char('\n'), QStringLiteral("；")), QString::fromStdString(rows[i].value));
        QCOMPARE(value->accessibleName(), QString::fromStdString(rows[i].caption));
    }
    QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("SummaryOpenReport"))->isEnabled());
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("SummaryProblem"))->text(),
             QStringLiteral("报告未写出：磁盘已满"));
}

// A label is the operator's text: "<b>" stays as typed in the summary and in every message box.
void CapacityDialogsTest::OperatorTextIsNeverMarkup() {
    const QString label = QStringLiteral("%2<b>x</b>%1");
    capacity::Summary summary;
    summary.settings.label = label.toStdString();
    const CapacitySummaryDialog dialog(summary, QString(), QStringLiteral("<i>") + label);
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    QVERIFY(labels.size() > 2);
    bool shown = false;
    for (const QLabel* l : labels) {
        QVERIFY2(l->textFormat() == Qt::PlainText, qPrintable(l->objectName() + QLatin1Char(' ') + l->text()));
        shown = shown || l->text() == label;
    }
    QVERIFY(shown);

    QList<std::pair<Qt::TextFormat, QString>> boxes;
    const auto answerNextBox = [&] {
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            boxes.append({box->textFormat(), box->text()});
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

QTEST_MAIN(CapacityDialogsTest)
#include "tst_capacity_dialogs.moc"
