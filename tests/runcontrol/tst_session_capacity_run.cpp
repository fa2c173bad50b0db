// A capacity test through the real session and serial line against the simulated module, run fast: the
// capacity it reports is what the model delivered, and a module that goes away mid-test and comes back is
// one gap in a test that finishes.
#include "capacity_controller.h"
#include "model_discharge.h"
#include "port_names.h"
#include "report_files.h"
#include "serial_port_link.h"
#include "session_capacity_module.h"
#include "sim_server.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace loadpanel;

namespace {

constexpr double kCellAh = 0.5;
constexpr double kSpeed = 100; // the 30-minute discharge in about 18 s

} // namespace

class SessionCapacityRunTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void OneAmpToThreeVoltsReportsWhatTheModelDelivered();
    void AModuleGoneAndBackIsOneGap();

private:
    capacity::CapacitySettings Settings() const;
    capacity::Summary RunToTheEnd(const std::function<void()>& midway = {});

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<sim::SimServer> sim_;
    QString link_;
    std::unique_ptr<session::ModuleSession> session_;
    std::unique_ptr<runcontrol::SessionCapacityModule> module_;
    std::unique_ptr<runcontrol::CapacityController> controller_;
    QStringList messages_;
};

void SessionCapacityRunTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    sim::SimOptions options;
    options.speed = kSpeed;
    options.capacityAh = kCellAh;
    sim_ = std::make_unique<sim::SimServer>(options);
    link_ = dir_->filePath(QStringLiteral("ttyLOAD"));
    std::string error;
    QVERIFY2(sim_->Start(&error, link_.toStdString()), error.c_str());
    serial::PortNames names;
    names.Add(serial::ParsePortMapping(QStringLiteral("COM1=") + link_));
    session_ = std::make_unique<session::ModuleSession>(std::make_unique<session::SerialPortLink>(names));
    connect(session_.get(), &session::ModuleSession::message, this, [this](const QString& text) { messages_ << text; });
    session_->StartUp(dir_->path());
    session_->SetSlaveIdText(QStringLiteral("1"));
    QVERIFY(session_->OpenPort({1, QStringLiteral("9600"), 0, QStringLiteral("8"), QStringLiteral("1")}));
    module_ = std::make_unique<runcontrol::SessionCapacityModule>(*session_);
    controller_ = std::make_unique<runcontrol::CapacityController>(*module_, report::WriteReportFiles);
    controller_->SetInhibitorFactory([] {
        return std::make_unique<runcontrol::SleepInhibitor>(QStringLiteral("t"),
                                                            QDBusConnection(QStringLiteral("none")));
    });
    messages_.clear();
}

void SessionCapacityRunTest::cleanup() {
    controller_.reset();
    module_.reset();
    session_.reset();
    sim_.reset();
    dir_.reset();
}

capacity::CapacitySettings SessionCapacityRunTest::Settings() const {
    capacity::CapacitySettings s;
    s.label = "sim cell";
    s.ratedCapacityMah = kCellAh * 1000;
    s.currentA = 1.0;
    s.cutoffV = 3.0;
    s.powerLimitW = 25.0;
    return s;
}

capacity::Summary SessionCapacityRunTest::RunToTheEnd(const std::function<void()>& midway) {
    QSignalSpy finished(controller_.get(), &runcontrol::CapacityController::finished);
    QSignalSpy failed(controller_.get(), &runcontrol::CapacityController::failedToStart);
    controller_->Start(Settings());
    if (midway) {
        midway();
    }
    for (int waited = 0; finished.isEmpty() && failed.isEmpty() && waited < 120; ++waited) {
        finished.wait(1000);
    }
    if (!failed.isEmpty()) {
        qWarning("%s", qPrintable(failed.at(0).at(0).toString()));
        return {};
    }
    if (finished.isEmpty()) {
        qWarning("the test did not finish");
        return {};
    }
    if (!finished.at(0).at(1).toString().isEmpty()) {
        qWarning("%s", qPrintable(finished.at(0).at(1).toString()));
    }
    return finished.at(0).at(0).value<capacity::Summary>();
}

void SessionCapacityRunTest::OneAmpToThreeVoltsReportsWhatTheModelDelivered() {
    // The port's device is the simulated module's, as --demo's is: the run is marked with its clock.
    module_->SetSimulatedDevice(link_, kSpeed);
    const capacity::Summary s = RunToTheEnd();
    QCOMPARE(s.reason, capacity::StopReason::kTripUvlo);
    QCOMPARE(s.settings.simulatedClock, std::optional<double>(kSpeed));
    // The model on its own, to the same cut-off.
    capacity::CapacitySettings alone = Settings();
    const double delivered = capacity::RunModelDischarge(alone, {kCellAh, 0.085}).deliveredAh;
    QVERIFY2(std::abs(s.capacityAh - delivered) <= delivered * 0.01,
             qPrintable(QStringLiteral("%1 Ah reported, %2 Ah delivered").arg(s.capacityAh).arg(delivered)));
    // And the integral of the 1 A over the module's own discharge time (registers 10..12).
    const auto& readings = controller_->Run()->Readings();
    const double byTime = readings.back().dischargeSeconds / 3600.0;
    QVERIFY2(std::abs(s.capacityAh - byTime) <= byTime * 0.01,
             qPrintable(QStringLiteral("%1 Ah reported, %2 Ah by time").arg(s.capacityAh).arg(byTime)));
    // Output off, log saved, report there.
    QVERIFY(!readings.back().outputOn);
    QVERIFY(!session_->OutputShownOn());
    QCOMPARE(session_->Record(), session::RecordState::Off);
    const capacity::CapacityFiles& files = controller_->Files();
    const QString base = QString::fromStdString(files.settings).chopped(int(std::strlen(capacity::kSettingsSuffix)));
    QVERIFY2(QFile::exists(base + QStringLiteral(".xlsx")), qPrintable(base));
    // The data file beside it, from which a crashed test is recovered.
    QFile data(base + QStringLiteral(".data.csv"));
    QVERIFY(data.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = data.readAll().trimmed().split('\n');
    // The header, then the first reading of the test and, last, the one taken with the output off.
    QVERIFY(rows.size() > 3);
    QVERIFY2(rows[1].trimmed().endsWith(",test_start"), rows[1].constData());
    QVERIFY2(rows.last().trimmed().endsWith(",test_stop"), rows.last().constData());
    for (const std::string& path : {files.settings, files.summary, files.html, files.pdf}) {
        QVERIFY2(QFile::exists(QString::fromStdString(path)), path.c_str());
    }
    QFile summary(QString::fromStdString(files.summary));
    QVERIFY(summary.open(QIODevice::ReadOnly));
    QVERIFY(summary.readAll().contains("\"simulated\": true"));
    QCOMPARE(s.gaps, std::size_t{0});
}

void SessionCapacityRunTest::AModuleGoneAndBackIsOneGap() {
    QSignalSpy lost(controller_.get(), &runcontrol::CapacityController::linkLost);
    QSignalSpy back(controller_.get(), &runcontrol::CapacityController::linkBack);
    // A simulated module elsewhere says nothing about the one on this port.
    module_->SetSimulatedDevice(dir_->filePath(QStringLiteral("ttyOTHER")), kSpeed);
    const capacity::Summary s = RunToTheEnd([&] {
        QTRY_VERIFY_WITH_TIMEOUT(controller_->Run() != nullptr && controller_->Run()->Readings().size() >= 6, 20000);
        sim_->Stop();
        QVERIFY(lost.wait(5000));
        QTest::qWait(2500);
        std::string error;
        QVERIFY2(sim_->Start(&error, link_.toStdString()), error.c_str());
        QVERIFY(back.wait(5000));
    });
    QCOMPARE(lost.count(), 1);
    QCOMPARE(s.reason, capacity::StopReason::kTripUvlo);
    QVERIFY(!s.settings.simulatedClock);
    QCOMPARE(s.gaps, std::size_t{1});
    QVERIFY(s.gapS > 2.0);
    QVERIFY(!controller_->Run()->Readings().back().outputOn);
    // The log stayed open through the gap: the data file marks it and goes on to the test's last reading.
    const capacity::CapacityFiles& files = controller_->Files();
    QFile data(QString::fromStdString(files.settings).chopped(int(std::strlen(capacity::kSettingsSuffix))) +
               QStringLiteral(".data.csv"));
    QVERIFY(data.open(QIODevice::ReadOnly));
    const QByteArray text = data.readAll();
    QCOMPARE(text.count(",gap\r\n") + text.count(",gap\n"), 1);
    QVERIFY(text.trimmed().endsWith(",test_stop"));
}

QTEST_MAIN(SessionCapacityRunTest)
#include "tst_session_capacity_run.moc"
