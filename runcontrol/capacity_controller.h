#pragma once
// Runs a capacity test through the module: the start sequence, each step after the previous one's reply;
// the readings judged by the test's rules; the stop (output off, one last reading, the log saved, the summary
// and the report written); the lost device retried every 2 s while the test goes on; and the system kept
// awake meanwhile.

#include "capacity_files.h"
#include "capacity_module.h"
#include "capacity_results.h"
#include "capacity_run.h"
#include "rule_outlook.h"
#include "run_guard.h"
#include "run_lock.h"
#include "sleep_inhibitor.h"
#include "start_check.h"
#include "summary.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace loadpanel::runcontrol {

class CapacityController : public QObject {
    Q_OBJECT

public:
    enum class Phase {
        kIdle,
        kReadingIdle,  // one reading, output off: the open-circuit voltage and the baud code
        kSwitchingOff, // the output was on: off first, then read again
        kWritingPresets,
        kClearing, // the clear and its re-read
        kSwitchingOn,
        kRunning,
        kLinkLost, // running, the port being retried
        kStoppingOutput,
        kLastReading,
        kFinished,
    };

    using ReportWriter = runcontrol::ReportWriter;
    // The sleep inhibitor of a test; by default logind's on the system bus.
    using InhibitorFactory = std::function<std::unique_ptr<SleepInhibitor>()>;

    CapacityController(CapacityModule& module, ReportWriter writeReport, QObject* parent = nullptr);
    // The language of the summary file's texts; the operator's unless told.
    void SetSummaryTexts(capacity::SummaryTexts texts) { summaryTexts_ = texts; }
    ~CapacityController() override;

    void SetInhibitorFactory(InhibitorFactory factory) { inhibitorFactory_ = std::move(factory); }
    // The module's guard: held from the start to the end of each test, so the operator's commands cannot
    // break it; a start while another run holds it does nothing.
    void SetGuard(RunGuard* guard) { guard_ = guard; }
    // Past this long without the module the test ends (loadctl); none by default (the window waits).
    void SetReconnectLimitMs(std::optional<int> limitMs) { reconnectLimitMs_ = limitMs; }
    // Draws the report while the event loop goes on, in place of the writer: `done` gets "" or what went wrong,
    // and the test finishes then.
    using ReportStarter = std::function<void(const capacity::CapacityFiles& files, const capacity::Summary& summary,
                                             std::function<void(const QString&)> done)>;
    void SetReportStarter(ReportStarter start) { startReport_ = std::move(start); }
    static constexpr int kReconnectMs = 2000;

    // Starts a test with the dialog's settings; the open-circuit voltage, the baud code, the start time and
    // the log are filled in on the way.
    void Start(capacity::CapacitySettings settings);
    // The operator's stop; does nothing unless a test is running.
    void Stop();

    Phase CurrentPhase() const { return phase_; }
    bool Busy() const { return phase_ != Phase::kIdle && phase_ != Phase::kFinished; }
    // The running test (nullptr before the first start).
    const capacity::CapacityRun* Run() const { return run_.get(); }
    const capacity::CapacityFiles& Files() const { return files_; }
    // The settings of the test under way or last run, with what the start filled in.
    const capacity::CapacitySettings& Settings() const { return settings_; }
    // The time since the output went on, for the indicator.
    double ElapsedS() const;
    // The rule nearest to ending it.
    capacity::RuleOutlook Outlook() const;
    const SleepInhibitor* Inhibitor() const { return inhibitor_.get(); }
    // Why the last start was refused by the cell's state (not by the module): set with failedToStart.
    const std::optional<capacity::StartRefusal>& Refusal() const { return refusal_; }

signals:
    void phaseChanged(loadpanel::runcontrol::CapacityController::Phase phase);
    void failedToStart(const QString& problem);
    // The output is on and the log begun: the test runs from here, once a test.
    void started();
    void linkLost();
    void linkBack();
    // The sleep inhibitor could not be had; the test goes on.
    void sleepNotInhibited(const QString& text);
    // The test is over and its files are written; `problem` says what could not be written ("" for none).
    void finished(const loadpanel::capacity::Summary& summary, const QString& problem);

private:
    void SetPhase(Phase phase);
    void OnReading(const protocol::Measurement& m, int baudCode, protocol::MeasurementEvents events);
    void OnStepDone(CapacityModule::Step step, bool ok, const QString& problem);
    void Abort(const QString& problem);
    void BeginRunning();
    void OnDeviceLost();
    void TryReconnect();
    void BeginStop();
    void Finish();
    // The end once the summary and the report are written (or failed): the lock released, finished told.
    void ResultsWritten(capacity::Summary summary, bool reportWritten);

    CapacityModule& module_;
    ReportWriter writeReport_;
    ReportStarter startReport_;
    capacity::SummaryTexts summaryTexts_ = capacity::SummaryTexts::kOperator;
    InhibitorFactory inhibitorFactory_;
    QPointer<RunGuard> guard_;
    std::optional<int> reconnectLimitMs_;
    Phase phase_ = Phase::kIdle;
    capacity::CapacitySettings settings_;
    std::unique_ptr<capacity::CapacityRun> run_;
    capacity::CapacityFiles files_;
    std::optional<protocol::Measurement> idleReading_;
    std::optional<capacity::StartRefusal> refusal_;
    int baudCode_ = 0;
    qint64 lostAtMs_ = 0;
    bool switchedOffFirst_ = false;
    QStringList stopProblems_; // what went wrong on the way, told with the summary
    std::unique_ptr<SleepInhibitor> inhibitor_;
    RunLock lock_; // on the settings file, from the start until the results are written
    QTimer reconnect_;
};

} // namespace loadpanel::runcontrol
