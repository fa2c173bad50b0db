/*
 * Handles the main panel's buttons and keeps the state they show. Most clicks only pass
 * SendRequest a value naming the button's purpose; the others start or stop acquisition, or go on
 * to a timer. The remaining methods take over the preset boxes and keep the output and record
 * buttons in step with their stored state.
 */
#include "frmmain.h"

#include "presets.h"
#include "registers.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using loadpanel::protocol::BaudCodeOf;

void frmmain::Command3_Click() {
    SendRequest(Sender::Read);
}

void frmmain::Command2_Click() {
    SendRequest(Sender::Set);
}

void frmmain::Command5_Click() {
    SendRequest(Sender::PowerSwitch);
}

void frmmain::Command4_Click() {
    // The clear is sent only with the output off, the same state in which TogglePower leaves
    // Command4 enabled.
    if (PowerState == 0) {
        SendRequest(Sender::DataClear);
    }
    // The re-read shows the cleared counters, and whatever the module says when nothing was sent.
    Timer3.start();
}

void frmmain::Command_OK1_Click() {
    SendRequest(Sender::AddressChange);
}

void frmmain::Command_OK3_Click() {
    if (!Acquiring()) {
        // The first tick makes the port and address checks.
        SetAcquiring(true);
        return;
    }
    StopAcquisition();
    AfterAcquisitionStopped();
}

bool frmmain::PreparePresets() {
    const PresetResult result = NormalisePresets({Text3->text(), Text4->text(), Text5->text()});
    // Leaves before anything is assigned, so a rejected entry changes neither the boxes nor the
    // stored presets.
    if (!result.ok) {
        return false;
    }
    Text3->setText(result.boxes.current);
    Text4->setText(result.boxes.voltage);
    Text5->setText(result.boxes.power);
    SetCurrent = result.setCurrent;
    SetVoltage = result.setVoltage;
    SetPower = result.setPower;
    const int code = BaudCodeOf(Combo6->currentText().toStdString());
    // A text without a baud code gives a negative number; BaudIndex then keeps its former value
    // and the presets still count as prepared.
    if (code >= 0) {
        BaudIndex = static_cast<std::int16_t>(code);
    }
    return true;
}

// Flips what the panel shows, not a state read from the module here. The display, PowerState and
// Command4 must change together: switching on gives PowerState 1 and disables Command4.
void frmmain::TogglePower() {
    const bool switchOn = !outputShownOn_;
    SetOutputShown(switchOn);
    PowerState = switchOn ? 1 : 0;
    Command4->setEnabled(!switchOn);
}

void frmmain::SetOutputShown(bool on) {
    outputShownOn_ = on;
    Command5->setText(on ? QStringLiteral("ON") : QStringLiteral("OFF"));
    const QColor patch = on ? QColor(0, 255, 0) : QColor(255, 255, 255);
    if (Label15[0]->palette().color(QPalette::Window) != patch) { // a palette change repaints the whole patch
        QPalette palette = Label15[0]->palette();
        palette.setColor(QPalette::Window, patch);
        Label15[0]->setPalette(palette);
    }
}

// The stored value and the button's text change together here; setting the text elsewhere would
// let them disagree.
void frmmain::SetRecordCaption(RecordCaption caption) {
    recordCaption_ = caption;
    switch (caption) {
    case RecordCaption::Idle:
        Command6->setText(QStringLiteral("记 录"));
        break;
    case RecordCaption::Filling:
        Command6->setText(QStringLiteral("记录中"));
        break;
    case RecordCaption::SavePending:
        Command6->setText(QStringLiteral("保 存"));
        break;
    }
}
