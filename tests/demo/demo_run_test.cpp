// A new user's first minutes with --demo, through the same Program that main() builds: open the port, read,
// set, switch the output on, acquire and watch the discharge advance.

#include "message_catcher.h"

#include "demo_module.h"
#include "frmmain.h"
#include "options.h"
#include "program.h"

#include "capacity_view.h"
#include "summary.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace loadpanel::app;
using namespace loadpanel::console;

namespace {

// Upper bound for each QTRY wait on the window; the macros poll and go on as soon as the condition
// holds.
constexpr int kReplyTimeoutMs = 10000; // generous: a loaded machine still answers well within this

} // namespace

// Each test function gets a new Program from init and loses it in cleanup, but the home and the
// working folder are shared by the whole run. Files left by one function are therefore still there
// for those that run after it, in the order declared here.
class DemoRunTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void windowIsMarkedAsSimulation();
    void readShowsReadings();
    void dischargeRunsWhileAcquiring();
    void closingWhileRecordingSavesTheWorkbook();
    void aCapacityTestOnTheDemoModuleIsMarkedSimulated();

private:
    // Looks the widget up by object name. A missing one ends the whole run through qFatal, so
    // callers can use the pointer without a test of their own.
    template <typename T> T* Find(const char* name) const {
        T* widget = program_->Window().findChild<T*>(QString::fromLatin1(name));
        if (widget == nullptr)
            qFatal("no widget %s", name);
        return widget;
    }
    QString Text(const char* labelName) const { return Find<QLabel>(labelName)->text(); }
    void Click(const char* buttonName) const { QTest::mouseClick(Find<QPushButton>(buttonName), Qt::LeftButton); }
    // Strips the capital letters at the end, so "3.85V" gives 3.85. Text that still does not
    // parse, such as a value ending in ℃, comes out as 0.
    double Number(const char* labelName) const {
        return Text(labelName).remove(QRegularExpression("[A-Z]+$")).toDouble();
    }

    // Members are destroyed in reverse order, so the two folders are removed after the program
    // that may still use them.
    QTemporaryDir home_;
    QTemporaryDir folder_;
    QString previousFolder_;
    std::unique_ptr<Program> program_;
    std::unique_ptr<MessageCatcher> messages_;
};

// Points the home and configuration folders at a temporary one before the first Program is
// created, so that settings kept there are neither read from nor written to the user's own. The
// old working folder is remembered because the temporary one is deleted later.
void DemoRunTest::initTestCase() {
    QVERIFY(home_.isValid());
    QVERIFY(folder_.isValid());
    qputenv("HOME", home_.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral(".config")).toLocal8Bit());
    previousFolder_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder_.path()));
}

void DemoRunTest::cleanupTestCase() {
    QDir::setCurrent(previousFolder_);
}

// The catcher is in place before the window is shown, so a message raised from then on is
// collected for cleanup to report. Waiting for exposure makes sure that the mouse clicks reach a
// window that is really on screen.
void DemoRunTest::init() {
    PanelCommandLine line;
    line.demo = true;
    QString error;
    program_ = Program::Create(line, folder_.path(), &error);
    QVERIFY2(program_, qPrintable(error));
    QVERIFY(program_->DemoModule() != nullptr);
    messages_ = std::make_unique<MessageCatcher>();
    program_->Show();
    QVERIFY(QTest::qWaitForWindowExposed(&program_->Window()));
}

// The texts are compared only after the window is closed and the program destroyed, so a message
// raised while shutting down fails the test too.
void DemoRunTest::cleanup() {
    program_->Window().close();
    program_.reset();
    QVERIFY2(messages_->Texts().isEmpty(), qPrintable(messages_->Texts().join(QLatin1Char('|'))));
    messages_.reset();
}

void DemoRunTest::windowIsMarkedAsSimulation() {
    QVERIFY(program_->Window().windowTitle().startsWith(QStringLiteral("电子负载 30W")));
    QVERIFY(program_->Window().windowTitle().endsWith(DemoTitleMark()));
}

void DemoRunTest::readShowsReadings() {
    // A fresh start: COM1 at 9600 from the defaults, and COM1 is the built-in module.
    Click("Command1");
    QCOMPARE(Find<QPushButton>("Command1")->text(), QStringLiteral("关闭串口"));
    Click("Command3");
    QTRY_COMPARE_WITH_TIMEOUT(Find<QLineEdit>("Message_Show")->text(), QStringLiteral("通讯数据正常！"),
                              kReplyTimeoutMs);
    // The pattern fixes the display's resolution as well as its unit: two decimals for volts, as
    // in 3.85V, and three for amperes below.
    QVERIFY2(QRegularExpression("^\\d+\\.\\d\\dV$").match(Text("AI_SHOW_1")).hasMatch(), qPrintable(Text("AI_SHOW_1")));
    QVERIFY(Number("AI_SHOW_1") > 2.0); // a charged cell, not an empty display
    QVERIFY2(QRegularExpression("^\\d+\\.\\d{3}A$").match(Text("AI_SHOW_0")).hasMatch(), qPrintable(Text("AI_SHOW_0")));
    QVERIFY2(Text("AI_SHOW_7").endsWith(QStringLiteral("℃")), qPrintable(Text("AI_SHOW_7")));
    QVERIFY(!Find<QLineEdit>("Text2")->text().isEmpty());
}

void DemoRunTest::dischargeRunsWhileAcquiring() {
    Click("Command1");
    Click("Command2"); // the defaults: 2.000 A, 2.70 V, 25.00 W
    QTRY_COMPARE_WITH_TIMEOUT(Find<QLineEdit>("Message_Show")->text(), QStringLiteral("通讯数据正常！"),
                              kReplyTimeoutMs);
    QCOMPARE(Find<QLineEdit>("Text3")->text(), QStringLiteral("2.000"));
    Click("Command5");
    QCOMPARE(Find<QPushButton>("Command5")->text(), QStringLiteral("ON"));
    QTRY_COMPARE_WITH_TIMEOUT(Find<QLineEdit>("Message_Show")->text(), QStringLiteral("通讯数据正常！"),
                              kReplyTimeoutMs);

    Click("Command_OK3");
    QCOMPARE(Find<QPushButton>("Command_OK3")->text(), QStringLiteral("停 止"));
    // The set current is 2.000 A; 1.9 leaves room for a reading a little under it. Capacity is
    // noted only after the current flows, so the growth awaited next comes from the discharge.
    QTRY_VERIFY_WITH_TIMEOUT(Number("AI_SHOW_0") > 1.9, kReplyTimeoutMs);
    const double capacity = Number("AI_SHOW_3");
    // At demo speed a 2 A discharge adds about 11 mAh every real second; the display counts in mAh.
    QTRY_VERIFY_WITH_TIMEOUT(Number("AI_SHOW_3") >= capacity + 0.005, kReplyTimeoutMs);
    QCOMPARE(Find<QPushButton>("Command5")->text(), QStringLiteral("ON")); // the poll reads the output back
    Click("Command_OK3");
    QCOMPARE(Find<QPushButton>("Command_OK3")->text(), QStringLiteral("采 集"));
}

// Follows one recorded reading through its files: journal and data file while the log is open,
// then workbook and data file once the window has closed.
void DemoRunTest::closingWhileRecordingSavesTheWorkbook() {
    Click("Command1");
    Click("Command6");
    QCOMPARE(Find<QPushButton>("Command6")->text(), QStringLiteral("记录中"));
    Click("Command3");
    QTRY_COMPARE_WITH_TIMEOUT(Find<QLineEdit>("Message_Show")->text(), QStringLiteral("通讯数据正常！"),
                              kReplyTimeoutMs);
    const QDir appFolder(program_->AppFolder());
    // The row is on disk already: in the journal and in the data file.
    QCOMPARE(appFolder.entryList({QStringLiteral("*.csv")}).size(), 2);
    QCOMPARE(appFolder.entryList({QStringLiteral("*.data.csv")}).size(), 1);
    QVERIFY(appFolder.entryList({QStringLiteral("*.xlsx")}).isEmpty());

    // The save has to be complete when close returns, as the folder is listed straight away
    // without waiting. The program object lives on, which lets the label be read further down and
    // cleanup close the window again.
    program_->Window().close();
    const QStringList workbooks = appFolder.entryList({QStringLiteral("*.xlsx")});
    QCOMPARE(workbooks.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_\\d\\d时\\d\\d分\\d\\d秒\\.xlsx$"))
                 .match(workbooks.first())
                 .hasMatch(),
             qPrintable(workbooks.first()));
    // Saved, so the journal is gone; the data file stays.
    QCOMPARE(appFolder.entryList({QStringLiteral("*.csv")}), appFolder.entryList({QStringLiteral("*.data.csv")}));
    // The comparison above would also hold for two empty lists; this count rules that out.
    QCOMPARE(appFolder.entryList({QStringLiteral("*.data.csv")}).size(), 1);

    // Read back independently: the header row and the one reading, its voltage as the window showed it.
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, openpyxl\n"
                                 "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                 "print(ws.max_row, ws.cell(2, 1).value, ws.cell(2, 4).value)"),
                  appFolder.filePath(workbooks.first())});
    QVERIFY(reader.waitForFinished(60000));
    QCOMPARE(reader.exitCode(), 0);
    const QStringList fields = QString::fromUtf8(reader.readAllStandardOutput()).split(QLatin1Char(' '));
    QCOMPARE(fields.size(), 3);
    // Two rows are the header and the single reading, and that reading carries the number 1. The
    // third field is trimmed because Python's print ends it with a line break.
    QCOMPARE(fields.at(0), QStringLiteral("2"));
    QCOMPARE(fields.at(1), QStringLiteral("1"));
    QCOMPARE(fields.at(2).trimmed(), Text("AI_SHOW_1"));
}

void DemoRunTest::aCapacityTestOnTheDemoModuleIsMarkedSimulated() {
    Click("Command1");
    loadpanel::runcontrol::CapacityController& controller = program_->Window().CapacityRuns().Controller();
    // The spy is connected before Start, so the finished signal cannot be missed however soon it
    // comes.
    QSignalSpy finished(&controller, &loadpanel::runcontrol::CapacityController::finished);
    loadpanel::capacity::CapacitySettings settings;
    settings.label = "demo cell";
    settings.currentA = 1.0;
    settings.cutoffV = 2.7;
    settings.powerLimitW = 25.0;
    // A duration rule of 2 seconds ends the run without waiting for the cell to reach the cut-off
    // voltage.
    settings.rules.durationS = 2.0;
    controller.Start(settings);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    const auto summary = finished.at(0).at(0).value<loadpanel::capacity::Summary>();
    // Compared as an optional, so a summary with no simulated clock fails just as one with the
    // wrong speed does.
    QCOMPARE(summary.settings.simulatedClock, std::optional<double>(kDemoSpeed));
    QFile json(QString::fromStdString(controller.Files().summary));
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QByteArray text = json.readAll();
    QVERIFY2(text.contains("\"simulated\": true"), text.constData());
    // The summary shown at the end is a window of its own, not a message.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Closes what the run opened but leaves the main window to cleanup.
        if (widget != &program_->Window())
            widget->close();
    }
}

QTEST_MAIN(DemoRunTest)
#include "demo_run_test.moc"
