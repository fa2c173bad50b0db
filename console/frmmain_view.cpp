/*
 * Joins the controls to the session in both directions. Clicks and choices first ask guarded_ for
 * permission and then call the session with what the boxes show at that moment; refused list and
 * address entries are put back to the session's value. The session answers through signals,
 * connected directly, and the Show methods turn these into captions, colours and texts. Control
 * state therefore follows the session's signals and not the click itself, so a command that fails
 * leaves the captions as they were.
 */
#include "frmmain.h"

#include "guarded_controls.h"
#include "indicator_shape.h"
#include "list_choice.h"
#include "message_box.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>

#include <iostream>

namespace loadpanel::console {

using loadpanel::protocol::Reading;
using loadpanel::session::ModuleSession;
using loadpanel::session::PresetTexts;
using loadpanel::session::RecordState;

namespace {

// A box set to the text it already holds still repaints; a steady poll should repaint only what moved.
void ShowText(QLineEdit* box, const QString& text) {
    // Skipping the call also keeps the cursor and the selection, which setText would reset.
    if (box->text() != text) {
        box->setText(text);
    }
}

} // namespace

// Every control that sends to the module or starts and stops acquisition, with its command for the run guard.
void frmmain::GuardControls() {
    using C = loadpanel::runcontrol::OperatorCommand;
    // Each command must match the one ConnectClicks asks for on the same control, or a control
    // could look available and still refuse. Combo_Addr[0] is absent because its text goes out
    // only through Command_OK1, which is listed.
    const std::pair<QWidget*, C> controls[] = {
        {Command1, C::kPort},         {Combo1, C::kPort},
        {Combo2, C::kHostBaud},       {Command3, C::kRead},
        {Command2, C::kWritePresets}, {Text3, C::kEditPresets},
        {Text4, C::kEditPresets},     {Text5, C::kEditPresets},
        {Combo6, C::kEditPresets},    {Command4, C::kClearCounters},
        {Command5, C::kOutput},       {Command_OK1, C::kAddress},
        {Combo_Addr[2], C::kSlaveId}, {Command_OK3, C::kAcquisition},
        {Command6, C::kRecord},
    };
    for (const auto& [control, command] : controls) {
        guarded_->Add(control, command);
    }
}

void frmmain::ConnectClicks() {
    using C = loadpanel::runcontrol::OperatorCommand;
    // Each passes the run guard first, whatever way it came (mouse, keyboard, a click from code).
    const auto guarded = [this](C command, auto act) {
        // The inner lambda accepts and drops whatever the signal carries, so one wrapper fits
        // clicked(bool) as well as activated(int). Permit is asked at each signal, not when
        // connecting, so the answer follows the state of the run.
        return [this, command, act](auto&&...) {
            if (guarded_->Permit(command)) {
                act();
            }
        };
    };
    connect(Command1, &QPushButton::clicked, this,
            guarded(C::kPort, [this] { session_->TogglePort(PortChoiceShown()); }));
    connect(Command2, &QPushButton::clicked, this, guarded(C::kWritePresets, [this] {
                session_->WritePresets(PresetTexts{Text3->text(), Text4->text(), Text5->text()}, Combo6->currentText());
            }));
    connect(Command3, &QPushButton::clicked, this, guarded(C::kRead, [this] { session_->ReadOnce(); }));
    connect(Command4, &QPushButton::clicked, this, guarded(C::kClearCounters, [this] { session_->ClearCounters(); }));
    connect(Command5, &QPushButton::clicked, this, guarded(C::kOutput, [this] { session_->ToggleOutput(); }));
    connect(Command6, &QPushButton::clicked, this, guarded(C::kRecord, [this] { session_->RecordClick(); }));
    connect(Command_OK1, &QPushButton::clicked, this,
            guarded(C::kAddress, [this] { session_->ChangeAddress(Combo_Addr[0]->currentText()); }));
    connect(Command_OK3, &QPushButton::clicked, this,
            guarded(C::kAcquisition, [this] { session_->ToggleAcquisition(); }));
    using loadpanel::console::ListChoice;
    connect(new ListChoice(Combo1), &ListChoice::chosen, this, [this](int index) {
        if (guarded_->Permit(C::kPort)) {
            Combo1_Click(index);
        } else { // the list keeps showing the port in use
            // The box may already show the refused row, so it is set back: SelectedPort 3 is row
            // 2, and 0 gives -1, no row. Signals are blocked so that the reset does not count as a
            // new choice.
            const QSignalBlocker quiet(Combo1);
            Combo1->setCurrentIndex(session_->Port().SelectedPort - 1);
        }
    });
    connect(new ListChoice(Combo2), &ListChoice::chosen, this,
            guarded(C::kHostBaud, [this] { session_->HostBaudChosen(); }));
    // A choice by keyboard is a click on the list too; a mouse click already stopped at the press.
    connect(Combo6, &QComboBox::activated, this, guarded(C::kEditPresets, [this] { session_->EditPresets(); }));
    // Fires on each edit, not only on a finished entry, so the session also sees half-typed
    // numbers.
    connect(Combo_Addr[2], &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (guarded_->Permit(C::kSlaveId)) {
            session_->SetSlaveIdText(text);
        } else {
            // setEditText would emit editTextChanged and come straight back into this handler; the
            // blocker stops that while the session's own text is restored.
            const QSignalBlocker quiet(Combo_Addr[2]);
            Combo_Addr[2]->setEditText(session_->SlaveIdText());
        }
    });
}

void frmmain::ConnectSession() {
    ModuleSession* s = session_;
    // Direct connections throughout: a message box or a caption must come at its place in the step.
    const auto direct = Qt::DirectConnection;
    connect(
        s, &ModuleSession::message, this, [this](const QString& text) { ShowMessage(this, text); }, direct);
    connect(s, &ModuleSession::logProblem, this, &frmmain::ShowLogProblem, direct);
    connect(s, &ModuleSession::logSaved, this, &frmmain::ShowSaved, direct);
    connect(s, &ModuleSession::portChanged, this, &frmmain::ShowPortOpen, direct);
    connect(s, &ModuleSession::acquisitionChanged, this, &frmmain::ShowAcquiring, direct);
    connect(s, &ModuleSession::outputChanged, this, &frmmain::ShowOutput, direct);
    // Goes through guarded_ instead of calling setEnabled, because the run guard has a say over
    // this button too; Command6 below is handled the same way.
    connect(
        s, &ModuleSession::dataClearEnabledChanged, this,
        [this](bool enabled) { guarded_->SetSessionEnabled(Command4, enabled); }, direct);
    connect(s, &ModuleSession::presetTextsChanged, this, &frmmain::ShowPresets, direct);
    connect(
        s, &ModuleSession::requestTranscriptChanged, this,
        [this](const QString& text) {
            if (text.isEmpty()) {
                Text1[0]->clear();
            } else {
                ShowText(Text1[0], text);
            }
        },
        direct);
    connect(s, &ModuleSession::replyTranscriptChanged, Text2, &QLineEdit::setText, direct);
    connect(s, &ModuleSession::statusChanged, Message_Show, &QLineEdit::setText, direct);
    connect(
        s, &ModuleSession::readingAccepted, this, [this](const Reading& reading) { ShowReading(reading); }, direct);
    connect(s, &ModuleSession::recordStateChanged, this, &frmmain::ShowRecordState, direct);
    connect(
        s, &ModuleSession::recordButtonEnabledChanged, this,
        [this](bool enabled) { guarded_->SetSessionEnabled(Command6, enabled); }, direct);
}

// With no row selected in Combo1 the index is -1 and the port number 0. Parity goes by row, while
// baud, data bits and stop bits go as the text shown.
loadpanel::session::PortChoice frmmain::PortChoiceShown() const {
    return {Combo1->currentIndex() + 1, Combo2->currentText(), Combo3->currentIndex(), Combo4->currentText(),
            Combo5->currentText()};
}

// Row 2 is port 3. Row -1 gives port 0, which empties the tooltip without looking up a device but
// is still passed on to the session.
void frmmain::Combo1_Click(int index) {
    const int port = index + 1;
    Combo1->setToolTip(port > 0 ? session_->DeviceFor(port) : QString());
    session_->SelectPort(port);
}

// The caption names what the next click does, the shape's colour what the port is now: open shows
// the close caption and green.
void frmmain::ShowPortOpen(bool open) {
    Command1->setText(open ? tr("关闭串口") : tr("打开串口"));
    Shape1->SetFillColor(open ? QColor(0, 255, 0) : QColor(0, 0, 0));
}

void frmmain::ShowAcquiring(bool on) {
    Command_OK3->setText(on ? tr("停 止") : tr("采 集"));
}

// Unlike the port and acquisition buttons, this caption names the present state, not the next
// action.
void frmmain::ShowOutput(bool on) {
    Command5->setText(on ? QStringLiteral("ON") : QStringLiteral("OFF"));
    const QColor patch = on ? QColor(0, 255, 0) : QColor(255, 255, 255);
    if (Label15[0]->palette().color(QPalette::Window) != patch) { // a palette change repaints the whole patch
        QPalette palette = Label15[0]->palette();
        palette.setColor(QPalette::Window, patch);
        Label15[0]->setPalette(palette);
    }
}

// Writes the boxes without asking PresetsHeld, so it replaces whatever is being typed;
// ShowReading, which runs with each accepted reading, does ask.
void frmmain::ShowPresets(const PresetTexts& boxes) {
    Text3->setText(boxes.current);
    Text4->setText(boxes.voltage);
    Text5->setText(boxes.power);
}

// Measured values, status and time are shown for each reading; the preset boxes follow only while
// the session does not hold them.
void frmmain::ShowReading(const Reading& reading) {
    for (std::size_t element = 0; element < AI_SHOW.size(); ++element) {
        if (AI_SHOW[element] != nullptr) {
            AI_SHOW[element]->setText(QString::fromStdString(reading.aiShow[element]));
        }
    }
    // A reading without a status leaves the last one standing. adjustSize is needed because the
    // label was laid out only 300 twips wide.
    if (reading.status && Label20->text() != QString::fromStdString(*reading.status)) {
        Label20->setText(QString::fromStdString(*reading.status));
        Label20->adjustSize();
    }
    for (std::size_t i = 0; i < reading.dischargeTime.size(); ++i) {
        Label17[i]->setText(QString::fromStdString(reading.dischargeTime[i]));
    }
    // Held presets are being edited, and a poll must not overwrite them. The check stands after
    // the measured values so that these stay live meanwhile.
    if (session_->PresetsHeld()) {
        return;
    }
    ShowText(Text3, QString::fromStdString(reading.setCurrent));
    ShowText(Text4, QString::fromStdString(reading.setVoltage));
    ShowText(Text5, QString::fromStdString(reading.setPower));
    // The code is a row number in Combo6: code 2 shows the third text of kBaudTexts. An equal text
    // is left alone, so a steady poll does not touch the list.
    if (reading.baudCode && Combo6->currentText() != Combo6->itemText(*reading.baudCode)) {
        ShowInList(Combo6, Combo6->itemText(*reading.baudCode));
    }
}

// Sets the caption only; whether the button can be pressed comes separately through
// recordButtonEnabledChanged.
void frmmain::ShowRecordState(RecordState state) {
    switch (state) {
    case RecordState::Off:
    case RecordState::Parked:
        Command6->setText(tr("记 录"));
        break;
    case RecordState::Filling:
        Command6->setText(tr("记录中"));
        break;
    case RecordState::SavePending:
        Command6->setText(tr("保 存"));
        break;
    }
}

void frmmain::ShowSaved(const QString& workbookPath) {
    savedPath_ = workbookPath;
    const QString shown = QDir::toNativeSeparators(workbookPath);
    // Without a timeout the message stays until another replaces it. The tooltip holds the path
    // alone, which helps where a long one does not fit in the bar.
    StatusBar->showMessage(tr("工作簿已保存：%1").arg(shown));
    StatusBar->setToolTip(shown);
}

// A message box needs a window to belong to; while this one is not visible the text goes to the
// error stream instead and nothing waits for a click.
void frmmain::ShowLogProblem(const QString& text) {
    if (isVisible()) {
        ShowMessage(this, text);
    } else {
        std::cerr << "loadpanel: " << text.toStdString() << '\n';
    }
}

} // namespace loadpanel::console
