#include "frmmain.h"

#include "workbook_log.h"

#include "address_text.h"
#include "link_label.h"
#include "list_choice.h"
#include "panel_cache_style.h"
#include "preset_key_filter.h"
#include "serial_globals.h"

#include <QCloseEvent>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

namespace {
constexpr int kReplyCheckMs = 160;
constexpr int kPollMs = 500;
constexpr int kReReadMs = 1000;
} // namespace

frmmain::frmmain(PortNames portNames, QWidget* parent)
    : QWidget(parent), MSComm1(std::move(portNames), ReceiveText, this) {
    setObjectName(QStringLiteral("frmmain"));
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer2.setObjectName(QStringLiteral("Timer2"));
    Timer3.setObjectName(QStringLiteral("Timer3"));
    Timer1.setParent(this);
    Timer2.setParent(this);
    Timer3.setParent(this);
    for (QTimer* timer : {&Timer1, &Timer2, &Timer3}) {
        timer->setTimerType(Qt::PreciseTimer);
    }
    Timer1.setInterval(kReplyCheckMs);
    Timer1.setSingleShot(true);
    Timer2.setInterval(kPollMs);
    Timer3.setInterval(kReReadMs);
    Timer3.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &frmmain::Timer1_Timer);
    connect(&Timer2, &QTimer::timeout, this, &frmmain::Timer2_Timer);
    connect(&Timer3, &QTimer::timeout, this, &frmmain::Timer3_Timer);
    connect(&MSComm1, &SerialLink::deviceLost, this, &frmmain::OnDeviceLost);
    connect(&MSComm1, &SerialLink::portFailed, this, &frmmain::OnPortFailed);

    presetKeys_ = new PresetKeyFilter(this);
    transcriptStyle_ = new PanelCacheStyle;
    transcriptStyle_->setParent(this);
    BuildControls();
    SetGuideAddress(DefaultGuideAddress());

    connect(Command1, &QPushButton::clicked, this, &frmmain::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmmain::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &frmmain::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &frmmain::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &frmmain::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &frmmain::Command6_Click);
    connect(Command_OK1, &QPushButton::clicked, this, &frmmain::Command_OK1_Click);
    connect(Command_OK3, &QPushButton::clicked, this, &frmmain::Command_OK3_Click);
    using loadpanel::console::ListChoice;
    connect(new ListChoice(Combo1), &ListChoice::chosen, this, &frmmain::Combo1_Click);
    connect(new ListChoice(Combo2), &ListChoice::chosen, this, &frmmain::Combo2_Click);
    // A choice by keyboard is a click on the list too; a mouse click already stopped at the press.
    connect(Combo6, &QComboBox::activated, this, &frmmain::StopAcquisition);

    // Touching a preset stops the poll, so the next reply does not overwrite what is being typed.
    for (QWidget* watched : std::initializer_list<QWidget*>{Text3, Text4, Text5, Combo6, Combo6->lineEdit()}) {
        watched->installEventFilter(this);
    }
}

frmmain::~frmmain() {
    // The base destructor hides the window, and an editable list losing focus then emits its signals;
    // none may reach a window that is half torn down.
    for (QObject* child : findChildren<QObject*>()) {
        child->disconnect(this);
    }
}

void frmmain::StartUp(const QString& line1, const QString& line2, const QString& appFolder) {
    AppFolder = appFolder;
    Combo1->setEditText(QStringLiteral("COM") + line1);
    Combo2->setEditText(line2);
    Combo3->setEditText(QStringLiteral("无校验"));
    Combo4->setEditText(QStringLiteral("8"));
    Combo5->setEditText(QStringLiteral("1"));
    Combo6->setEditText(Combo6->itemText(1));

    // A port number with no item in the list leaves the list without a selection.
    const int index = LeadingNumber(line1) - 1;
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
    Command4->setEnabled(PowerState == 0);
    LogActive = QStringLiteral("0");
}

int frmmain::Combo1Index() const {
    return Combo1->currentIndex();
}

QString frmmain::Combo2Text() const {
    return Combo2->currentText();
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
    Timer1.stop();
    Timer2.stop();
    Timer3.stop();
    SaveLogOnClose(); // after the settings
    event->accept();
}

bool frmmain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        StopAcquisition();
    }
    return QWidget::eventFilter(watched, event);
}
