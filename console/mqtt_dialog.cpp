/*
 * Shows the stored broker settings in a form and turns the boxes back into a StoredBroker. The
 * connect and disconnect buttons both lead to Submit, which reads the boxes through Settings,
 * checks them when connecting and passes the result to the apply_ callback. An empty answer closes
 * the dialog; any other text replaces the status line and leaves the boxes as they were, ready for
 * another try.
 */
#include "mqtt_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace loadpanel::console {

namespace {

// The box is made without a parent; the layout it is added to gives it one, and with it an owner.
QLineEdit* Box(const QString& text, const char* name, const QString& caption) {
    auto* box = new QLineEdit(text);
    box->setObjectName(QLatin1String(name));
    box->setAccessibleName(caption);
    return box;
}

QCheckBox* Check(const QString& caption, const char* name, bool on) {
    auto* box = new QCheckBox(caption);
    box->setObjectName(QLatin1String(name));
    box->setChecked(on);
    return box;
}

// Reads the string as UTF-8, as toStdString writes it in Settings, so a name in Chinese survives
// the round trip.
QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// The address box is filled from initial.url and the others from initial.settings, which is why
// the address has to be parsed again when the boxes are read.
MqttDialog::MqttDialog(const mqtt::StoredBroker& initial, const QString& status, Apply apply, QWidget* parent)
    : QDialog(parent), apply_(std::move(apply)) {
    setWindowTitle(QStringLiteral("MQTT"));
    setObjectName(QStringLiteral("MqttDialog"));
    const mqtt::BrokerSettings& s = initial.settings;
    auto* layout = new QVBoxLayout(this);

    auto* broker = new QGroupBox(tr("服务器"));
    auto* brokerForm = new QFormLayout(broker);
    url_ = Box(initial.url, "MqttUrl", tr("服务器地址"));
    url_->setPlaceholderText(QStringLiteral("mqtt://host:1883  mqtts://host:8883"));
    brokerForm->addRow(tr("服务器地址"), url_);
    bench_ = Box(Text(s.bench), "MqttBench", tr("工位名称"));
    brokerForm->addRow(tr("工位名称"), bench_);
    prefix_ = Box(Text(s.prefix), "MqttPrefix", tr("主题前缀"));
    brokerForm->addRow(tr("主题前缀"), prefix_);
    layout->addWidget(broker);

    auto* login = new QGroupBox(tr("登录与加密"));
    auto* loginForm = new QFormLayout(login);
    user_ = Box(Text(s.username), "MqttUser", tr("用户名"));
    loginForm->addRow(tr("用户名"), user_);
    passwordFile_ = AddPath(loginForm, tr("密码文件"), "MqttPasswordFile", s.passwordFile);
    ca_ = AddPath(loginForm, tr("CA 证书"), "MqttCa", s.caFile);
    cert_ = AddPath(loginForm, tr("客户端证书"), "MqttCert", s.certFile);
    key_ = AddPath(loginForm, tr("客户端密钥"), "MqttKey", s.keyFile);
    layout->addWidget(login);

    auto* options = new QGroupBox(tr("选项"));
    auto* optionsForm = new QFormLayout(options);
    discovery_ = Check(tr("Home Assistant 自动发现"), "MqttDiscovery", s.discovery);
    optionsForm->addRow(discovery_);
    control_ = Check(tr("允许远程控制"), "MqttControl", s.control);
    optionsForm->addRow(control_);
    insecure_ = Check(tr("无 TLS 与密码时也允许控制"), "MqttInsecureControl", s.insecureControl);
    // toggled reports changes only, and control_ got its tick before the connection below, so the
    // first state is set by hand.
    insecure_->setEnabled(s.control);
    connect(control_, &QCheckBox::toggled, insecure_, &QCheckBox::setEnabled);
    optionsForm->addRow(insecure_);
    queue_ = new QSpinBox;
    queue_->setObjectName(QStringLiteral("MqttQueue"));
    queue_->setAccessibleName(tr("离线队列"));
    // The range comes before the value: a new spin box allows 0 to 99 and would cut a stored 5000
    // down to 99.
    queue_->setRange(1, 10'000'000);
    queue_->setValue(static_cast<int>(s.queueLimit));
    optionsForm->addRow(tr("离线队列"), queue_);
    commandMaxAge_ = new QSpinBox;
    commandMaxAge_->setObjectName(QStringLiteral("MqttCommandMaxAge"));
    commandMaxAge_->setAccessibleName(tr("命令时效"));
    commandMaxAge_->setRange(1, mqtt::kMaxCommandAgeSeconds);
    commandMaxAge_->setSuffix(QStringLiteral(" s"));
    commandMaxAge_->setValue(s.commandMaxAgeSeconds);
    commandMaxAge_->setToolTip(tr("带 sent_at 的命令超过此时长即拒绝"));
    optionsForm->addRow(tr("命令时效"), commandMaxAge_);
    layout->addWidget(options);

    status_ = new QLabel(status);
    status_->setObjectName(QStringLiteral("MqttStatus"));
    status_->setWordWrap(true);
    status_->setTextFormat(Qt::PlainText); // a broker's error or a host name, never markup
    status_->setAccessibleName(tr("状态"));
    layout->addWidget(status_);

    auto* buttons = new QDialogButtonBox;
    // Buttons with the action role neither accept nor reject the dialog, so it stays open until
    // Submit decides.
    QPushButton* connectButton = buttons->addButton(tr("连接"), QDialogButtonBox::ActionRole);
    connectButton->setObjectName(QStringLiteral("MqttConnect"));
    QPushButton* disconnectButton = buttons->addButton(tr("断开"), QDialogButtonBox::ActionRole);
    disconnectButton->setObjectName(QStringLiteral("MqttDisconnect"));
    buttons->addButton(tr("取消"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("MqttCancel"));
    connect(connectButton, &QPushButton::clicked, this, [this] { Submit(true); });
    connect(disconnectButton, &QPushButton::clicked, this, [this] { Submit(false); });
    // Cancel closes the dialog without calling apply_.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Adds a row with a path box and a button that picks a file for it, and returns the box for
// Settings to read. The button's object name comes from the box's: MqttCa gives MqttCaChoose.
QLineEdit* MqttDialog::AddPath(QFormLayout* form, const QString& caption, const char* name, const std::string& path) {
    QLineEdit* box = Box(Text(path), name, caption);
    auto* choose = new QPushButton(tr("选择…"));
    choose->setObjectName(QLatin1String(name) + QStringLiteral("Choose"));
    choose->setAccessibleName(caption + tr(" 选择…"));
    connect(choose, &QPushButton::clicked, this, [this, box, caption] {
        const QString file = QFileDialog::getOpenFileName(this, caption, box->text());
        // A cancelled file dialog returns an empty string, which must not wipe the path already
        // there.
        if (!file.isEmpty()) {
            box->setText(file);
        }
    });
    auto* row = new QHBoxLayout;
    row->addWidget(box);
    row->addWidget(choose);
    form->addRow(caption, row);
    return box;
}

// Starts from a fresh StoredBroker, not from the one the dialog was opened with. A setting that
// has no box and is not filled by the URL parse therefore ends up at its default, so a new option
// needs a line here as well as a box.
mqtt::StoredBroker MqttDialog::Settings(bool enabled) const {
    mqtt::StoredBroker stored;
    stored.enabled = enabled;
    stored.url = url_->text().trimmed();
    mqtt::BrokerSettings& s = stored.settings;
    mqtt::ParseBrokerUrl(stored.url.toStdString(), s); // a bad URL leaves no host, which the check names
    s.bench = bench_->text().trimmed().toStdString();
    s.prefix = prefix_->text().trimmed().toStdString();
    // An empty box leaves the user name as the URL parse left it, so this has to come after the
    // parse.
    if (!user_->text().trimmed().isEmpty()) {
        s.username = user_->text().trimmed().toStdString();
    }
    s.passwordFile = passwordFile_->text().trimmed().toStdString();
    s.caFile = ca_->text().trimmed().toStdString();
    s.certFile = cert_->text().trimmed().toStdString();
    s.keyFile = key_->text().trimmed().toStdString();
    s.discovery = discovery_->isChecked();
    s.control = control_->isChecked();
    // A disabled box keeps its tick, so the tick counts only while control is on.
    s.insecureControl = s.control && insecure_->isChecked();
    s.queueLimit = static_cast<std::size_t>(queue_->value());
    s.commandMaxAgeSeconds = commandMaxAge_->value();
    return stored;
}

void MqttDialog::Submit(bool enabled) {
    const mqtt::StoredBroker stored = Settings(enabled);
    QString problem;
    // Only connecting needs valid settings; disconnecting skips the checks, so a bad address
    // cannot keep the operator from stopping.
    if (enabled) {
        // Settings drops the parser's message, so the URL is parsed again to get it. The copy
        // keeps this second parse from writing over stored.settings, where the boxes have had the
        // last word.
        mqtt::BrokerSettings parsed = stored.settings;
        problem = QString::fromStdString(mqtt::ParseBrokerUrl(stored.url.toStdString(), parsed));
        if (problem.isEmpty()) {
            problem = QString::fromStdString(mqtt::CheckSettings(stored.settings));
        }
    }
    if (problem.isEmpty()) {
        // The callback runs only when no check has failed, and its answer is then treated like
        // theirs.
        problem = apply_(stored);
    }
    if (problem.isEmpty()) {
        accept();
    } else {
        status_->setText(problem);
    }
}

} // namespace loadpanel::console
