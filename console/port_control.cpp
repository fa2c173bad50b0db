#include "frmmain.h"

#include "indicator_shape.h"
#include "message_box.h"
#include "serial_globals.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

void frmmain::SetPortOpen(bool open) {
    portOpen_ = open;
    Command1->setText(open ? QStringLiteral("关闭串口") : QStringLiteral("打开串口"));
    Shape1->SetFillColor(open ? QColor(0, 255, 0) : QColor(0, 0, 0));
}

void frmmain::Command1_Click() {
    if (PortIsOpen()) {
        ClosePath();
    } else {
        OpenPath();
    }
}

void frmmain::ClosePath() {
    StopAcquisition();
    MSComm1.ClosePort();
    SetPortOpen(false);
    OpenPortNo = 0;
    Text3->clear();
    Text4->clear();
    Text5->clear();
    // A closed port ends the readings as 停 止 does, so an open log is offered for saving rather than
    // left behind a disabled button.
    AfterAcquisitionStopped();
}

void frmmain::OpenPath() {
    const int port = Combo1->currentIndex() + 1;
    const ProbeOutcome probe = MSComm1.ProbePort(port);
    if (probe != ProbeOutcome::Opened) {
        ShowMessage(this, ProbeMessage(probe));
        return;
    }
    const QString parity = Combo3->currentText();
    if (parity == QStringLiteral("无校验")) {
        ParityLetter = QStringLiteral("N");
    } else if (parity == QStringLiteral("奇校验")) {
        ParityLetter = QStringLiteral("O");
    } else if (parity == QStringLiteral("偶校验")) {
        ParityLetter = QStringLiteral("E");
    }
    CommSettings = Combo2->currentText() + QLatin1Char(',') + ParityLetter + QLatin1Char(',') + Combo4->currentText() +
                   QLatin1Char(',') + Combo5->currentText();
    // The caption only says open once the port has taken the settings.
    if (!MSComm1.ConfigurePort(port, CommSettings)) {
        ShowMessage(this, ProbeMessage(ProbeOutcome::OtherError));
        return;
    }
    SetPortOpen(true);
    OpenPortNo = static_cast<std::int16_t>(port);
    Text3->setText(QStringLiteral("2.000"));
    Text4->setText(QStringLiteral("2.70"));
    Text5->setText(QStringLiteral("25.00"));
}

void frmmain::Combo1_Click(int index) {
    const int port = index + 1;
    Combo1->setToolTip(port > 0 ? MSComm1.DeviceFor(port) : QString());
    if (port == SelectedPort) {
        return;
    }
    if (OpenPortNo != 0) {
        ClosePath();
    }
    SelectedPort = static_cast<std::int16_t>(port);
}

void frmmain::Combo2_Click() {
    if (PortIsOpen()) {
        Command1_Click();
    }
}

void frmmain::OnDeviceLost() {
    if (!PortIsOpen()) {
        return;
    }
    ClosePath();
    ShowMessage(this, ProbeMessage(ProbeOutcome::NotFound));
}

// The device is still there, but the port failed under us: as an open that fails for another reason.
void frmmain::OnPortFailed() {
    if (!PortIsOpen()) {
        return;
    }
    ClosePath();
    ShowMessage(this, ProbeMessage(ProbeOutcome::OtherError));
}
