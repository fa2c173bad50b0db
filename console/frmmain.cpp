#include "frmmain.h"

#include "chart_windows.h"
#include "guarded_controls.h"

#include "after_first_paint.h"

#include "broker_link.h"
#include "capacity_view.h"
#include "link_label.h"
#include "list_choice.h"
#include "mqtt_dialog.h"
#include "panel_cache_style.h"
#include "preset_key_filter.h"
#include "serial_port_link.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <iostream>

namespace loadpanel::console {

using loadpanel::session::ModuleSession;

frmmain::frmmain(serial::PortNames portNames, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmmain"));
    session_ = new ModuleSession(std::make_unique<loadpanel::session::SerialPortLink>(std::move(portNames)), this);
    broker_ = new loadpanel::console::BrokerLink(*session_, this);
    charts_ = new loadpanel::console::ChartWindows(session_->Readings(), this);
    runGuard_ = new loadpanel::runcontrol::RunGuard(session_); // one per module, gone with its session
    guarded_ = new loadpanel::console::GuardedControls(*runGuard_, *this);
    // The broker's connection changes and every remote command with its answer.
    connect(broker_, &loadpanel::console::BrokerLink::diagnosticLine, this,
            [](const QString& line) { std::cerr << line.toStdString() << std::endl; });

    presetKeys_ = new PresetKeyFilter(this);
    transcriptStyle_ = new PanelCacheStyle;
    transcriptStyle_->setParent(this);
    BuildControls();
    SetGuideAddress(DefaultGuideAddress());
    GuardControls();
    ConnectClicks();
    ConnectSession();

    // Touching a preset stops the poll, so no reply overwrites what is being typed.
    for (QWidget* watched : std::initializer_list<QWidget*>{Text3, Text4, Text5, Combo6, Combo6->lineEdit()}) {
        watched->installEventFilter(this);
    }
}

frmmain::~frmmain() {
    delete charts_; // its windows read the session's readings, which go with the session
    charts_ = nullptr;
    // The base destructor hides the window, and an editable list losing focus then emits its signals;
    // none may reach a window that is half torn down.
    for (QObject* child : findChildren<QObject*>()) {
        child->disconnect(this);
    }
}

void frmmain::ShowMqttDialog() {
    loadpanel::console::MqttDialog dialog(
        broker_->Stored(), broker_->StatusText(),
        [this](const loadpanel::mqtt::StoredBroker& stored) { return broker_->Apply(stored); }, this);
    dialog.exec();
}

void frmmain::StartUp(const QString& line1, int portNumber, const QString& line2, const QString& appFolder) {
    Combo1->setEditText(QStringLiteral("COM") + line1);
    ShowInList(Combo2, line2);
    Combo3->setCurrentIndex(0); // no parity
    ShowInList(Combo4, QStringLiteral("8"));
    ShowInList(Combo5, QStringLiteral("1"));
    ShowInList(Combo6, Combo6->itemText(1));

    // A port number with no item in the list leaves the list without a selection.
    const int index = portNumber - 1;
    Combo1->setCurrentIndex(index >= 0 && index < Combo1->count() ? index : -1);
    Combo1_Click(Combo1->currentIndex());

    Combo_Addr[0]->clear();
    Combo_Addr[2]->clear();
    for (int address = 1; address <= 254; ++address) {
        Combo_Addr[0]->addItem(QString::number(address));
    }
    for (int address = 1; address <= 255; ++address) {
        Combo_Addr[2]->addItem(QString::number(address));
    }
    Combo_Addr[0]->setEditText(QStringLiteral("1"));
    Combo_Addr[2]->setEditText(QStringLiteral("1"));
    session_->StartUp(appFolder);
    guarded_->SetSessionEnabled(Command4, session_->Values().PowerState == 0);
    // Once the window is painted: a test a crash left without its report.
    if (!appFolder.isEmpty()) {
        new AfterFirstPaint(*this, [this, appFolder] { capacityRuns_->OfferRecovery(appFolder); });
    }
}

int frmmain::Combo1Index() const {
    return Combo1->currentIndex();
}

QString frmmain::Combo2Text() const {
    return Combo2->currentText();
}

QString frmmain::AppFolderPath() const {
    return session_->AppFolderPath();
}

void frmmain::SetGuideAddress(const QUrl& address) {
    Label9->SetAddress(address);
}

QUrl frmmain::DefaultGuideAddress() {
    const QDir programFolder(QCoreApplication::applicationDirPath());
    return QUrl::fromLocalFile(
        QDir::cleanPath(programFolder.filePath(QStringLiteral("../share/doc/loadpanel/guide.md"))));
}

void frmmain::closeEvent(QCloseEvent* event) {
    emit aboutToClose();
    // No box may hold up the close, so a problem with the save goes to standard error.
    const std::string problem = session_->ShutDown(); // after the settings
    if (!problem.empty()) {
        std::cerr << "loadpanel: " << problem << '\n';
    }
    event->accept();
}

bool frmmain::eventFilter(QObject* watched, QEvent* event) {
    // A filter sees the press even on a disabled box: the guard decides.
    if (event->type() == QEvent::MouseButtonPress && guarded_->Permit(runcontrol::OperatorCommand::kEditPresets)) {
        session_->EditPresets();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace loadpanel::console
