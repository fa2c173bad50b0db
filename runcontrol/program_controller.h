#pragma once
// Runs a discharge program through the module, for every front end: a ProgramEngine fed the readings while
// polling goes on, each set current written as the preset block (the program's cut-off and power limit, the
// baud code as read, the output as it stands), the engine told at each acknowledgement; the prompts asked of
// the front end; the lost port retried as a capacity test's; and the files a capacity test keeps (workbook,
// data file with its step marks, settings journal with the program beside it, summary, report).

#include "capacity_files.h"
#include "capacity_module.h"
#include "capacity_results.h"
#include "program.h"
#include "program_engine.h"
#include "program_outcome.h"
#include "program_outlook.h"
#include "run_guard.h"
#include "run_lock.h"
#include "sleep_inhibitor.h"
#include "summary.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace loadpanel::runcontrol {

// The event words the data file carries: "step_start:3" for steps[2] (steps counted from 1, as the operator
// reads them). Several on one row are joined by spaces ("step_end:2 step_start:3").
std::string StepStartWord(int stepIndex);
std::string StepEndWord(int stepIndex);

class ProgramController : public QObject {
    Q_OBJECT

public:
    enum class Phase {
        kIdle,
        kReadingIdle,  // one reading, output off: the baseline and the baud code
        kSwitchingOff, // the output was on: off first, then read again
        kClearing,     // the counters cleared, and their re-read
        kRunning,      // the engine's steps, polling on
        kWaitingOperator,
        kLinkLost, // running, the port being retried
        kStoppingOutput,
        kLastReading,
        kFinished,
    };

    using InhibitorFactory = std::function<std::unique_ptr<SleepInhibitor>()>;
    using ReportStarter = std::function<void(const capacity::CapacityFiles& files, const capacity::Summary& summary,
                                             std::function<void(const QString&)> done)>;
    static constexpr int kReconnectMs = 2000;

    ProgramController(CapacityModule& module, ReportWriter writeReport, QObject* parent = nullptr);
    ~ProgramController() override;

    void SetSummaryTexts(capacity::SummaryTexts texts) { summaryTexts_ = texts; }
    void SetInhibitorFactory(InhibitorFactory factory) { inhibitorFactory_ = std::move(factory); }
    // The module's guard, held from the start to the end of the program, as a capacity test holds it.
    void SetGuard(RunGuard* guard) { guard_ = guard; }
    // Past this long without the module the program ends (loadctl); none by default (the window waits).
    void SetReconnectLimitMs(std::optional<int> limitMs) { reconnectLimitMs_ = limitMs; }
    void SetReportStarter(ReportStarter start) { startReport_ = std::move(start); }
    // Prompt steps are passed over (loadctl --no-prompt): the engine is told the operator went on at once.
    void SetSkipPrompts(bool skip) { skipPrompts_ = skip; }

    // Starts a program that passed CheckProgram (one that has not is refused with failedToStart). `label`
    // names its files, as a capacity test's label does; empty: the program's name.
    void Start(capacity::Program program, std::string label = {});
    // The operator's answer to promptOperator: the program goes on with the next step.
    void Continue();
    // The operator's stop; the program ends with the output off.
    void Stop();

    Phase CurrentPhase() const { return phase_; }
    bool Busy() const { return phase_ != Phase::kIdle && phase_ != Phase::kFinished; }
    // The engine of the program under way or last run (nullptr before the first start).
    const capacity::ProgramEngine* Engine() const { return engine_.get(); }
    const capacity::CapacityFiles& Files() const { return files_; }
    // The capacity-test settings the program's files carry (label, cut-off, power limit, baud, start, log).
    const capacity::CapacitySettings& Settings() const { return settings_; }
    ProgramProgress Progress() const;
    // The preset block as last written: the program's cut-off and power limit, the set current of the step.
    protocol::Presets WrittenPresets() const;
    const SleepInhibitor* Inhibitor() const { return inhibitor_.get(); }

signals:
    void phaseChanged(loadpanel::runcontrol::ProgramController::Phase phase);
    void failedToStart(const QString& problem);
    // The log is begun and the first step under way, once a program.
    void started();
    void stepStarted(int step, loadpanel::capacity::StepKind kind);
    void stepEnded(const loadpanel::capacity::StepResult& result);
    // After each reading while the program runs.
    void progressChanged(const loadpanel::runcontrol::ProgramProgress& progress);
    // A prompt step: show `text` and call Continue() when the operator goes on. The output is off meanwhile.
    void promptOperator(int step, const QString& text);
    void linkLost();
    void linkBack();
    void sleepNotInhibited(const QString& text);
    // The program is over and its files are written; `problem` says what could not be written ("" for none).
    void finished(const loadpanel::runcontrol::ProgramOutcome& outcome, const QString& problem);

private:
    void SetPhase(Phase phase);
    void OnReading(const protocol::Measurement& m, int baudCode, protocol::MeasurementEvents events);
    void OnStepDone(CapacityModule::Step step, bool ok, const QString& problem);
    void Abort(const QString& problem);
    void BeginRunning();
    void Carry(capacity::HostActions actions);
    void NextAction();
    void ActionDone(bool ok, const QString& problem);
    void MarkStepChanges();
    void OnDeviceLost();
    void TryReconnect();
    void EndProgram(capacity::EndCause cause);
    void BeginStop();
    void Finish();
    void ResultsWritten(bool reportWritten);
    capacity::StopReason Reason() const;

    CapacityModule& module_;
    ReportWriter writeReport_;
    ReportStarter startReport_;
    capacity::SummaryTexts summaryTexts_ = capacity::SummaryTexts::kOperator;
    InhibitorFactory inhibitorFactory_;
    QPointer<RunGuard> guard_;
    std::optional<int> reconnectLimitMs_;
    bool skipPrompts_ = false;
    Phase phase_ = Phase::kIdle;
    capacity::Program program_;
    capacity::CapacitySettings settings_;
    std::unique_ptr<capacity::ProgramEngine> engine_;
    capacity::CapacityFiles files_;
    std::optional<protocol::Measurement> idleReading_;
    int baudCode_ = 0;
    bool switchedOffFirst_ = false;
    bool outputOn_ = false;
    std::uint16_t setCurrentRegister_ = 0;
    std::deque<capacity::HostAction> actions_; // still to carry out, the front one in flight
    bool actionInFlight_ = false;
    bool ending_ = false;       // the engine's end is among the actions
    std::size_t stepsTold_ = 0; // results told by stepEnded
    int stepToldStarted_ = -1;
    std::vector<std::string> pendingMarks_; // event words for the next reading's row
    std::size_t firstReading_ = 0;          // the program's readings in the module's store
    qint64 lostAtMs_ = 0;
    bool wasWaiting_ = false; // the port was lost while a prompt waited
    bool linkGaveUp_ = false;
    ProgramOutcome outcome_;
    QStringList stopProblems_;
    std::unique_ptr<SleepInhibitor> inhibitor_;
    RunLock lock_;
    QTimer reconnect_;
};

} // namespace loadpanel::runcontrol
