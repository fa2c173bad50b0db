#pragma once

#include "bus.h"
#include "clock.h"
#include "exchange.h"
#include "link.h"
#include "measurement.h"
#include "measurement_store.h"
#include "presets.h"
#include "reading_pipeline.h"
#include "recorder.h"
#include "reply.h"
#include "sender.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace loadpanel::session {

// The host port the operator chose: the lists' texts where they are numbers, the parity by its list index, since
// its text depends on the language.
struct PortChoice {
    int portNo = 0;       // list index of Combo1 + 1
    QString baudText;     // Combo2
    int parityIndex = -1; // Combo3: 0 "无校验", 1 "奇校验", 2 "偶校验"; another keeps the letter in use
    QString dataBitsText; // Combo4
    QString stopBitsText; // Combo5
};

// The port choice and settings: one set for the program.
struct PortVariables {
    std::int16_t SelectedPort = 0; // list index of Combo1 + 1 last chosen; 0 before any choice
    std::int16_t OpenPortNo = 0;   // port this program has open; 0 when none. The one "port open" flag.
    QString CommSettings;          // "baud,parity,data,stop", for example 9600,N,8,1
    QString ParityLetter;          // "N", "O" or "E"
};

// What the requests carry.
struct RequestVariables {
    std::int16_t PowerState = 0; // 1 on, 0 off; set by the output switch and by every decoded reply
    std::int16_t BaudIndex = 0;  // device baud code 0..5
    protocol::Presets presets;   // the last presets written
};

// One load module on one serial line: the port, the request cycle with its timers Timer1 (reply check),
// Timer2 (poll) and Timer3 (re-read), the commands and the measurement log. Views attach to the signals; a
// message must be shown before the signal returns (a direct connection), as the cycle goes on right after it.
class ModuleSession : public QObject {
    Q_OBJECT

public:
    explicit ModuleSession(std::unique_ptr<Link> link, QObject* parent = nullptr);
    ModuleSession(std::unique_ptr<Link> link, Clock& clock, QObject* parent = nullptr);
    ~ModuleSession() override;

    // Start-up: the folder workbooks go to (empty: the program's folder), no log, the port closed.
    void StartUp(const QString& appFolder);
    QString AppFolderPath() const { return AppFolder; }

    // The port (the click on Command1, the choices in Combo1 and Combo2).
    void TogglePort(const PortChoice& choice);
    bool OpenPort(const PortChoice& choice); // a failure raises its message; true when open afterwards
    // The last port opened, again with its settings, once its device is back; quiet while it is not there
    // (a test retries it every 2 s). True when open afterwards.
    bool ReopenPort();
    void ClosePort();
    void SelectPort(int portNo);
    void HostBaudChosen();
    bool PortIsOpen() const { return port_.OpenPortNo != 0; }
    QString DeviceFor(int portNo) const { return link_->DeviceFor(portNo); }
    const PortVariables& Port() const { return port_; }

    // The Slave ID text (Combo_Addr element 2), kept in step by the view; every sender but the address change
    // takes its address from it when it runs.
    void SetSlaveIdText(const QString& text) { slaveIdText_ = text; }
    const QString& SlaveIdText() const { return slaveIdText_; }

    // Commands. Each that sends ends with replyChecked, or with requestRefused when nothing was sent.
    void ReadOnce();                                                      // Command3
    void WritePresets(const PresetTexts& boxes, const QString& baudText); // Command2, the boxes' texts
    // The same from registers, for callers without preset boxes: through the same limits; a baud code outside 0..5
    // keeps BaudIndex, and powerState is sent as the output state.
    void WritePresets(const protocol::Presets& presets, int baudCode, std::int16_t powerState);
    void ToggleOutput();        // Command5
    void SwitchOutput(bool on); // the same, to a given state
    void ClearCounters();       // Command4, with its re-read
    // A run's own writes (a program's set current, its output): the same exchanges, but acquisition goes on,
    // so the run keeps its readings. One asked for while another exchange is in flight is sent after its
    // verdict, and no poll is sent while it is in flight.
    void WriteRunPresets(const protocol::Presets& presets, int baudCode, std::int16_t powerState);
    void SwitchRunOutput(bool on);
    void ChangeAddress(const QString& newAddressText); // Command_OK1
    void ToggleAcquisition();                          // Command_OK3
    void StartAcquisition();
    void StopAcquisition();
    // Touching a preset: polling stops, and the reply of a poll already sent leaves the presets as shown, so
    // nothing overwrites what the operator begins to type.
    void EditPresets();
    bool PresetsHeld() const { return presetsHeld_; } // the view shows no presets from this reply
    bool Acquiring() const { return Timer2.isActive(); }

    // The record button and the log.
    void RecordClick();                              // Command6
    bool BeginLog(const std::string& fileName = {}); // false: not a plain file name
    // The data file's next row carries this word ("test_start", "test_stop") as its event.
    void MarkNextDataRow(const std::string& word) { recorder_.MarkNextRow(word); }
    // A log left open by a lost device goes on taking rows (a test's log outlives the gap).
    void ResumeLog();
    void SaveLog();
    RecordState Record() const { return recorder_.State(); }
    bool RecordButtonEnabled() const { return recorder_.ButtonEnabled(); }
    const Recorder& Log() const { return recorder_; }
    Recorder& Log() { return recorder_; } // for a capacity test's log, which is the record button's

    // The window is closing: timers off, an active log saved. Returns what went wrong, for standard error.
    std::string ShutDown();

    // Every reading accepted since start-up, as numbers with the moment of acceptance: what the chart shows.
    const protocol::MeasurementStore& Readings() const { return pipeline_.Readings(); }
    // The module's readings as they come: each with its events, for consumers beyond the window.
    const ReadingPipeline& Pipeline() const { return pipeline_; }

    const RequestVariables& Values() const { return values_; }
    bool OutputShownOn() const { return outputShownOn_; }
    // What Message_Show shows: the last exchange's outcome, or nothing, in the language in use.
    QString StatusText() const { return status_ == nullptr ? QString() : tr(status_); }
    const Exchange& Transcripts() const { return exchange_; }
    // Why the last reply checked was not taken, in the language in use; empty when it was.
    const QString& CheckProblem() const { return checkProblem_; }

signals:
    void portChanged(bool open);                // Command1 "关闭串口"/"打开串口", Shape1
    void acquisitionChanged(bool on);           // Command_OK3 "停 止"/"采 集"
    void outputChanged(bool on);                // Command5 "ON"/"OFF", Label15: last asked for or read
    void dataClearEnabledChanged(bool enabled); // Command4
    void presetTextsChanged(const loadpanel::session::PresetTexts& boxes); // Text3..5 at open, close and set
    void requestTranscriptChanged(const QString& sendText);                // Text1_0
    void replyTranscriptChanged(const QString& receiveText);               // Text2
    void statusChanged(const QString& text);                               // Message_Show
    // Every decoded read-block reply, before the log's row and the status; Readings() holds it already. The
    // events are those since the reading before, derived once for every consumer.
    void readingAccepted(const loadpanel::protocol::Reading& reading,
                         const loadpanel::protocol::Measurement& measurement,
                         loadpanel::protocol::MeasurementEvents events);
    void replyChecked(loadpanel::session::Sender sender, loadpanel::protocol::ReplyVerdict verdict);
    void requestRefused(loadpanel::session::Sender sender, const QString& message);
    void message(const QString& text);                              // a modal box, shown before the signal returns
    void recordStateChanged(loadpanel::session::RecordState state); // Command6's caption
    void recordButtonEnabledChanged(bool enabled);                  // Command6
    void logProblem(const QString& text);                           // a save that went elsewhere or failed
    void logSaved(const QString& workbookPath);                     // a workbook written (the save line)

private:
    void ClosePath();
    void OnPortLost(serial::ProbeOutcome why); // the link closed the port under us
    // The cycle; prepare, when given, runs as its step 3 and refuses with false.
    void SendRequest(Sender sender, const std::function<bool()>& prepare = nullptr, bool keepPolling = false);
    void SendRunRequest(std::function<void()> send);
    void PollTick();
    void Timer1_Timer();
    void ReplyChecked(const BusReply& reply);
    void Judged(protocol::ReplyVerdict verdict, const QByteArray& bytes);
    void ForgetExchange();
    void SetAcquiring(bool on);
    void SetPortOpen(std::int16_t portNo);
    void SetOutputShown(bool on);
    void SetDataClearEnabled(bool enabled);
    void SetStatus(const char* source); // nullptr: none
    void TogglePower();
    bool PreparePresets(PresetTexts boxes, const QString& baudText);
    bool PrepareValues(const protocol::Presets& presets, int baudCode, std::int16_t powerState);
    void Raise(const char* text);

    std::unique_ptr<Link> link_;
    Clock& clock_;
    Bus bus_;
    BusReply* inFlight_ = nullptr; // the exchange Timer1 checks, on the bus
    Exchange exchange_;
    Recorder recorder_;
    ReadingPipeline pipeline_;
    PortVariables port_;
    RequestVariables values_;
    QString AppFolder;
    QString slaveIdText_;
    int lastOpenedPort_ = 0; // for ReopenPort
    QString newAddressText_; // Combo_Addr element 0 at the last address change
    bool outputShownOn_ = false;
    std::optional<bool> requestedOutput_; // SwitchOutput's state instead of the toggle
    bool dataClearEnabled_ = true;
    const char* status_ = nullptr;    // the source text, so a change of language can show it again
    Sender pending_ = Sender::Read;   // whose reply Timer1 judges
    std::uint8_t pendingAddress_ = 0; // where it went
    bool presetsHeld_ = false;
    QString checkProblem_;
    bool runInFlight_ = false;         // a run's write awaits its verdict
    bool judging_ = false;             // a reply is being judged and told
    std::function<void()> waitingRun_; // a run's write that waits for the exchange in flight

    QTimer Timer1;
    QTimer Timer2;
    QTimer Timer3;
};

} // namespace loadpanel::session
