#include "frmmain.h"

#include "address_text.h"
#include "message_box.h"
#include "requests.h"
#include "transcript.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

#include <stdexcept>

using loadpanel::protocol::AddressChangeRequest;
using loadpanel::protocol::DataClearRequest;
using loadpanel::protocol::DecodeReply;
using loadpanel::protocol::Frame;
using loadpanel::protocol::OutputSwitchRequest;
using loadpanel::protocol::PresetBlockWrite;
using loadpanel::protocol::ReadBlockRequest;
using loadpanel::protocol::Reading;
using loadpanel::protocol::ReplyAccepted;
using loadpanel::protocol::TranscriptOf;

namespace {

enum class Clear { Full, TranscriptsOnly };
enum class Stop { Always, IfAcquiring, Never };

// A box set to the text it already holds still repaints; a steady poll should repaint only what moved.
void ShowText(QLineEdit* box, const QString& text) {
    if (box->text() != text) {
        box->setText(text);
    }
}

// How each sender differs in the common cycle.
struct SenderRow {
    Clear clear;
    Stop stop;
    std::size_t addressElement; // Combo_Addr element holding the address
    const char* guardMessage;   // shown when that list's text is empty
    bool pause;                 // the 100 ms pause after sending
};

constexpr unsigned long kPauseMs = 100;
const char* const kBadParameter = "参数设置错误！";

} // namespace

void frmmain::SendRequest(Sender sender) {
    static const auto rowOf = [](Sender s) -> SenderRow {
        switch (s) {
        case Sender::Read:
            return {Clear::Full, Stop::Always, 2, kBadParameter, true};
        case Sender::Set:
        case Sender::PowerSwitch:
            return {Clear::Full, Stop::IfAcquiring, 2, kBadParameter, true};
        case Sender::DataClear:
            return {Clear::TranscriptsOnly, Stop::IfAcquiring, 2, kBadParameter, true};
        case Sender::AddressChange:
            return {Clear::Full, Stop::IfAcquiring, 0, kBadParameter, true};
        case Sender::Poll:
            return {Clear::Full, Stop::Never, 2, "模块地址未设置！", false};
        case Sender::ReRead:
            return {Clear::Full, Stop::Always, 2, kBadParameter, true};
        }
        throw std::logic_error("SendRequest: unknown sender");
    };
    const SenderRow row = rowOf(sender);

    // 1. Forget the previous exchange.
    Message_Show->clear();
    SendText.clear();
    ReceiveText.clear();
    // Text1_0 is emptied when the cycle ends without sending; a sent frame replaces it in the same handler,
    // so a poll that sends the same frame again costs no repaint.
    if (row.clear == Clear::Full) {
        Text2->clear();
    }
    if (sender == Sender::PowerSwitch) {
        TogglePower();
    }

    // 2. Stop acquisition as the sender's row says.
    if (row.stop == Stop::Always || (row.stop == Stop::IfAcquiring && Acquiring())) {
        StopAcquisition();
    }

    auto fail = [this, sender, row](const QString& message) {
        if (row.clear == Clear::Full) {
            Text1[0]->clear();
        }
        if (sender == Sender::Poll) {
            StopAcquisition(); // before the box, so further ticks do not stack boxes
        }
        ShowMessage(this, message);
        if (sender == Sender::ReRead) {
            Timer3.stop();
        }
    };

    // 3. Preparation; 4. port check; 5. address guard.
    if (sender == Sender::Set && !PreparePresets()) {
        fail(QString::fromUtf8(kBadParameter));
        return;
    }
    if (!PortIsOpen()) {
        fail(QStringLiteral("请先打开串口！"));
        return;
    }
    const QString addressText = Combo_Addr[row.addressElement]->currentText();
    if (addressText.isEmpty()) {
        fail(QString::fromUtf8(row.guardMessage));
        return;
    }
    const std::optional<std::uint8_t> address = AddressOf(addressText);
    if (!address) {
        fail(QString::fromUtf8(kBadParameter));
        return;
    }

    // 6. Build the frame.
    Frame frame;
    switch (sender) {
    case Sender::Read:
    case Sender::Poll:
    case Sender::ReRead:
        frame = ReadBlockRequest(*address);
        break;
    case Sender::Set:
        frame = PresetBlockWrite(*address, SetCurrent, SetVoltage, SetPower, BaudIndex, PowerState);
        break;
    case Sender::PowerSwitch:
        frame = OutputSwitchRequest(*address, PowerState);
        break;
    case Sender::DataClear:
        frame = DataClearRequest(*address);
        break;
    case Sender::AddressChange:
        frame = AddressChangeRequest(*address);
        break;
    }

    // 7..10. Keep its transcript, send, pause, and judge what came back later.
    SendText = TranscriptOf(frame);
    ShowText(Text1[0], QString::fromStdString(SendText));
    MSComm1.Send(frame);
    if (row.pause) {
        QThread::msleep(kPauseMs);
    }
    Timer1.start();
    if (sender == Sender::ReRead) {
        Timer3.stop();
    }
}

void frmmain::Timer1_Timer() {
    Timer1.stop();
    if (ReplyAccepted(SendText, ReceiveText)) {
        Text2->setText(QString::fromStdString(ReceiveText));
        if (const std::optional<Reading> reading = DecodeReply(ReceiveText)) {
            ShowReading(*reading);
            OnReplyDecoded(*reading);
        }
        Message_Show->setText(QStringLiteral("通讯数据正常！"));
    } else {
        Message_Show->setText(QStringLiteral("通讯数据错误！"));
    }
}

void frmmain::Timer2_Timer() {
    SendRequest(Sender::Poll);
}

void frmmain::Timer3_Timer() {
    SendRequest(Sender::ReRead);
}

void frmmain::SetAcquiring(bool on) {
    if (on) {
        Timer2.start();
    } else {
        Timer2.stop();
    }
    Command_OK3->setText(on ? QStringLiteral("停 止") : QStringLiteral("采 集"));
}

void frmmain::ShowReading(const Reading& reading) {
    for (std::size_t element = 0; element < AI_SHOW.size(); ++element) {
        if (AI_SHOW[element] != nullptr) {
            AI_SHOW[element]->setText(QString::fromStdString(reading.aiShow[element]));
        }
    }
    Totals = reading.totals;
    if (reading.status && Label20->text() != QString::fromStdString(*reading.status)) {
        Label20->setText(QString::fromStdString(*reading.status));
        Label20->adjustSize();
    }
    for (std::size_t i = 0; i < reading.dischargeTime.size(); ++i) {
        Label17[i]->setText(QString::fromStdString(reading.dischargeTime[i]));
    }
    ShowText(Text3, QString::fromStdString(reading.setCurrent));
    ShowText(Text4, QString::fromStdString(reading.setVoltage));
    ShowText(Text5, QString::fromStdString(reading.setPower));
    if (reading.baudCode && Combo6->currentText() != Combo6->itemText(*reading.baudCode)) {
        Combo6->setEditText(Combo6->itemText(*reading.baudCode));
    }
    PowerState = reading.powerState;
    SetOutputShown(reading.outputOn);
    // A module that switched itself off (a protection trip) may be cleared again, as at start-up.
    if (PowerState == 0) {
        Command4->setEnabled(true);
    }
}
