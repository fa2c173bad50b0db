// 文件 → MQTT…: the dialog's boxes and buttons, and the window that publishes its session once connected.
#include "bench_support.h"
#include "broker_fixture.h"
#include "broker_link.h"
#include "language.h"
#include "mqtt_dialog.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace loadpanel::console;

using loadpanel::console::MqttDialog;
using loadpanel::mqtt::StoredBroker;
namespace mqtt = loadpanel::mqtt;

// Two cases drive a dialog on its own, with a lambda standing where the broker link would be, so
// they can see exactly what would be applied. The other two go through a whole window and a broker
// fixture, so that what they check has really passed over MQTT.
class TestMqttDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void boxesShowTheStoredSettingsAndComeBack();
    void connectChecksTheSettingsThenAppliesAndCloses();
    void theWindowsMenuPublishesItsSession();
    void aBenchNameAlreadyOnlineIsShownInTheStatus();

private:
    QTemporaryDir config_; // the settings file goes here, not into ~/.config
};

namespace {

// Finds a control by object name and by type, so a control that exists under the name but has
// another class counts as missing too. It ends the program instead of returning null, which lets
// callers use the result unchecked.
template <typename T> T* Named(QWidget& dialog, const char* name) {
    T* found = dialog.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) {
        qFatal("no control %s", name);
    }
    return found;
}

// Host, port and TLS come from parsing the URL (here broker.lab, 8884 and true); the rest is
// filled in by hand afterwards, so the parse cannot overwrite it.
StoredBroker Sample() {
    StoredBroker stored;
    stored.url = "mqtts://broker.lab:8884";
    mqtt::ParseBrokerUrl(stored.url.toStdString(), stored.settings);
    stored.settings.bench = "rig-4";
    stored.settings.username = "rig4";
    stored.settings.passwordFile = "/etc/loadpanel/mqtt.pw";
    stored.settings.caFile = "/etc/hostname";
    stored.settings.discovery = true;
    stored.settings.queueLimit = 500;
    return stored;
}

} // namespace

void TestMqttDialog::initTestCase() {
    // Runs once before the test cases, so the variable is in place before anything looks for the
    // settings folder.
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
}

void TestMqttDialog::boxesShowTheStoredSettingsAndComeBack() {
    // The callback is the step that applies the settings. An empty string means it worked, but no
    // button is pressed in this case, so it is not expected to run.
    MqttDialog dialog(Sample(), QStringLiteral("未连接"), [](const StoredBroker&) { return QString(); });
    QCOMPARE(Named<QLineEdit>(dialog, "MqttUrl")->text(), QStringLiteral("mqtts://broker.lab:8884"));
    QCOMPARE(Named<QLineEdit>(dialog, "MqttBench")->text(), QStringLiteral("rig-4"));
    QCOMPARE(Named<QLineEdit>(dialog, "MqttPasswordFile")->text(), QStringLiteral("/etc/loadpanel/mqtt.pw"));
    QCOMPARE(Named<QLineEdit>(dialog, "MqttPasswordFile")->accessibleName(), QStringLiteral("密码文件"));
    QVERIFY(Named<QCheckBox>(dialog, "MqttDiscovery")->isChecked());
    QVERIFY(!Named<QCheckBox>(dialog, "MqttInsecureControl")->isEnabled()); // only with control
    QCOMPARE(Named<QLabel>(dialog, "MqttStatus")->text(), QStringLiteral("未连接"));

    // Only some controls change from here on. The user name, the password file and the URL's parts
    // must come back as they were stored.
    Named<QLineEdit>(dialog, "MqttBench")->setText(QStringLiteral("rig-5"));
    Named<QCheckBox>(dialog, "MqttControl")->setChecked(true);
    QVERIFY(Named<QCheckBox>(dialog, "MqttInsecureControl")->isEnabled());
    Named<QSpinBox>(dialog, "MqttQueue")->setValue(900);
    // Sample sets no command age, so 30 is what the box offers when nothing was chosen.
    QCOMPARE(Named<QSpinBox>(dialog, "MqttCommandMaxAge")->value(), 30);
    Named<QSpinBox>(dialog, "MqttCommandMaxAge")->setValue(12);
    // The argument becomes the enabled flag; the other values are gathered from the controls.
    const StoredBroker back = dialog.Settings(true);
    QVERIFY(back.enabled);
    QCOMPARE(back.settings.host, std::string("broker.lab"));
    QCOMPARE(back.settings.port, 8884);
    QVERIFY(back.settings.tls);
    QCOMPARE(back.settings.bench, std::string("rig-5"));
    QCOMPARE(back.settings.username, std::string("rig4"));
    QCOMPARE(back.settings.passwordFile, std::string("/etc/loadpanel/mqtt.pw"));
    QVERIFY(back.settings.control);
    // Turning control on only unlocks the insecure option; it must not tick it as well.
    QVERIFY(!back.settings.insecureControl);
    QCOMPARE(back.settings.queueLimit, std::size_t(900));
    QCOMPARE(back.settings.commandMaxAgeSeconds, 12);
}

void TestMqttDialog::connectChecksTheSettingsThenAppliesAndCloses() {
    std::vector<StoredBroker> applied;
    // Captured by reference, so changing this string later changes what the callback reports on
    // the next press.
    QString answer = QStringLiteral("password file /x cannot be opened");
    MqttDialog dialog(Sample(), QString(), [&](const StoredBroker& stored) {
        applied.push_back(stored);
        return answer;
    });
    // The wrong scheme has to be caught by the dialog itself: the callback is not reached, and the
    // status names a scheme that would do.
    Named<QLineEdit>(dialog, "MqttUrl")->setText(QStringLiteral("http://broker"));
    Named<QPushButton>(dialog, "MqttConnect")->click();
    QVERIFY(applied.empty());
    QVERIFY(Named<QLabel>(dialog, "MqttStatus")->text().contains(QStringLiteral("mqtt://")));
    // Rejected is also the result of a QDialog nobody has finished, so this shows that the dialog
    // has not been accepted.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));

    Named<QLineEdit>(dialog, "MqttUrl")->setText(QStringLiteral("mqtts://broker.lab"));
    Named<QPushButton>(dialog, "MqttConnect")->click();
    QCOMPARE(applied.size(), std::size_t(1));
    QVERIFY(applied[0].enabled);
    QCOMPARE(Named<QLabel>(dialog, "MqttStatus")->text(), answer); // stays open with what went wrong

    // From here the callback reports success. Disconnect uses the same callback with enabled off,
    // and only success closes the dialog as accepted.
    answer.clear();
    Named<QPushButton>(dialog, "MqttDisconnect")->click();
    QCOMPARE(applied.size(), std::size_t(2));
    QVERIFY(!applied[1].enabled);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestMqttDialog::theWindowsMenuPublishesItsSession() {
    mqtt::testing::Broker broker;
    // Subscribed before the window connects, so nothing is published too early to be seen. The #
    // matches every level below, both bench9/status and bench9/1/reading.
    mqtt::testing::Subscriber sub(broker.Port(), {"loadpanel/bench9/#"});
    WindowFixture f;
    QVERIFY(f.OpenPort());
    QAction* action = f.Find<QAction>("MqttAction");
    QCOMPARE(action->text(), QStringLiteral("MQTT…"));
    // Has to be queued before the trigger, which does not return while the modal dialog is open.
    // The timer then fires inside the dialog's own event loop and fills it in; a successful
    // Connect closes it and lets the trigger return.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<MqttDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        Named<QLineEdit>(*dialog, "MqttUrl")->setText(QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.Port()));
        Named<QLineEdit>(*dialog, "MqttBench")->setText(QStringLiteral("bench9"));
        Named<QPushButton>(*dialog, "MqttConnect")->click();
    });
    action->trigger();
    QVERIFY(f.Window().Broker().Publishing());
    QVERIFY(sub.WaitForCount("loadpanel/bench9/status", 1));
    QCOMPARE(f.ReadOnce(), QStringLiteral("通讯数据正常！"));
    QVERIFY(sub.WaitForCount("loadpanel/bench9/1/reading", 1));
    const QJsonObject reading = sub.On("loadpanel/bench9/1/reading")[0].Json();
    // The message carries a number and the label a text, so the number is formatted the label's
    // way first: 3.7 would become 3.70V.
    QCOMPARE(QString::number(reading.value("voltage_v").toDouble(), 'f', 2) + "V", f.Label("AI_SHOW_1")->text());
    QVERIFY(f.Messages().Texts().isEmpty());
    // Kept for the next run, with publishing on.
    const StoredBroker stored = mqtt::LoadStoredBroker();
    QVERIFY(stored.enabled);
    QCOMPARE(stored.settings.bench, std::string("bench9"));
    // In the window's own settings folder, not in the one the test run had.
    QVERIFY(loadpanel::i18n::SettingsFilePath().startsWith(f.ConfigFolder() + QLatin1Char('/')));
    QVERIFY(QFile::exists(loadpanel::i18n::SettingsFilePath()));
    // This folder serves the whole run, so it being empty also means the earlier cases wrote
    // nothing there.
    QVERIFY(QDir(config_.path()).isEmpty());
}

// Another program already publishes as this bench: the window's status says so, not only the log.
void TestMqttDialog::aBenchNameAlreadyOnlineIsShownInTheStatus() {
    mqtt::testing::Broker broker;
    // Online under the name before the window tries it, and held in a local so that it stays for
    // the whole case.
    auto other = mqtt::testing::StartedPublisher(mqtt::testing::SettingsFor(broker, "bench10"));
    WindowFixture f;
    StoredBroker stored;
    stored.enabled = true;
    stored.url = QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.Port());
    QVERIFY(mqtt::ParseBrokerUrl(stored.url.toStdString(), stored.settings).empty());
    stored.settings.bench = "bench10";
    // Apply reports no error here, because the clash only shows after connecting. The wait below
    // keeps the event loop running for up to 10 s until the status tells of it.
    QCOMPARE(f.Window().Broker().Apply(stored), QString());
    QTRY_VERIFY_WITH_TIMEOUT(f.Window().Broker().StatusText().contains(QStringLiteral("另一客户端")), 10000);
    QVERIFY(f.Window().Broker().StatusText().contains(QStringLiteral("bench10")));
}

// Creates the QApplication that widgets need and runs the private slots in the order they are
// declared.
QTEST_MAIN(TestMqttDialog)
#include "tst_mqtt_dialog.moc"
