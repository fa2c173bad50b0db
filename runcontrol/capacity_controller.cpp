/*
 * Drives one capacity test as a chain of phases. Start asks for a reading, and from there each
 * stepDone makes OnStepDone check the phase, move it on and queue the next command, until
 * BeginRunning opens the log and turns polling on. While running, readings go to the run's rules;
 * a rule, the operator or a lost link past its limit leads to BeginStop and then Finish, which
 * writes the results. Before running, trouble ends in Abort and failedToStart; afterwards it is
 * collected in stopProblems_ and told with finished.
 */
#include "capacity_controller.h"

#include "capacity_settings.h"
#include "log_format.h"
#include "new_file.h"
#include "start_check.h"

#include <QDateTime>

namespace loadpanel::runcontrol {

namespace {

qint64 NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The log's name: the label, then the moment, as workbooks are named.
std::string LogNameFor(const std::string& label, qint64 ms) {
    // The division turns milliseconds into the whole seconds of a time_t: 1999 ms becomes 1. A
    // label that leaves nothing usable gives the time alone, without a leading underscore.
    const std::string part = capacity::LabelForFileName(label);
    const std::string time = log::FormatLogFileName(static_cast<std::time_t>(ms / 1000));
    return part.empty() ? time : part + "_" + time;
}

QString Joined(const QStringList& problems) {
    return problems.join(CapacityController::tr("；"));
}

} // namespace

CapacityController::CapacityController(CapacityModule& module, ReportWriter writeReport, QObject* parent)
    : QObject(parent), module_(module), writeReport_(std::move(writeReport)) {
    inhibitorFactory_ = [] { return std::make_unique<SleepInhibitor>(CapacityController::tr("容量测试进行中")); };
    reconnect_.setInterval(kReconnectMs);
    reconnect_.setTimerType(Qt::PreciseTimer);
    connect(&reconnect_, &QTimer::timeout, this, &CapacityController::TryReconnect);
    connect(&module_, &CapacityModule::reading, this, &CapacityController::OnReading);
    connect(&module_, &CapacityModule::stepDone, this, &CapacityController::OnStepDone);
    connect(&module_, &CapacityModule::deviceLost, this, &CapacityController::OnDeviceLost);
}

CapacityController::~CapacityController() {
    // guard_ is a QPointer, so it reads as null if the guard was destroyed first. Outside Busy()
    // this controller holds nothing, and a hold found then belongs to another run.
    if (guard_ && Busy()) {
        guard_->Release(); // its way to end the run goes with this
    }
}

// The guard changes hands only when Busy() changes: kIdle to kReadingIdle takes it, kReadingIdle
// to kClearing leaves it alone, kLastReading to kFinished gives it back. phase_ is assigned before
// the guard and the signal are touched, so whatever they call already sees the new phase. Setting
// the current phase again emits nothing.
void CapacityController::SetPhase(Phase phase) {
    if (phase_ != phase) {
        const bool wasBusy = Busy();
        phase_ = phase;
        if (guard_ && wasBusy != Busy()) {
            if (Busy()) {
                guard_->Hold([this] { Stop(); });
            } else {
                guard_->Release();
            }
        }
        emit phaseChanged(phase);
    }
}

// Each command is sent after the handler of the previous reply has returned: the session is still inside its
// reply check when it reports.
template <typename F> static void Later(QObject* context, F f) {
    // The queued call runs from the event loop, and Qt drops it if context is destroyed first, so
    // the lambdas may capture this.
    QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
}

void CapacityController::Start(capacity::CapacitySettings settings) {
    if (Busy() || (guard_ && guard_->Held())) {
        return;
    }
    // What the last test left is cleared before the first phase change is told, so a listener
    // finds no old run, files or refusal. Run() stays null until BeginRunning.
    settings_ = std::move(settings);
    run_.reset();
    files_ = {};
    idleReading_.reset();
    switchedOffFirst_ = false;
    stopProblems_.clear();
    refusal_.reset();
    SetPhase(Phase::kReadingIdle);
    // Polling stays off through the whole start sequence; BeginRunning turns it on. The phase is
    // set before Read() so that the answer is matched to kReadingIdle.
    module_.SetPolling(false);
    module_.Read();
}

// What a reading is for depends on the phase. The idle one is only kept here; OnStepDone judges it
// when the read step reports its end.
void CapacityController::OnReading(const protocol::Measurement& m, int baudCode, protocol::MeasurementEvents events) {
    switch (phase_) {
    case Phase::kReadingIdle:
        idleReading_ = m;
        baudCode_ = baudCode;
        break;
    case Phase::kRunning:
        if (run_->Feed(events) != capacity::StopReason::kNone) {
            // Another reading may come before the queued call runs and queue a second one;
            // BeginStop checks the phase, so the second does nothing.
            Later(this, [this] { BeginStop(); });
        }
        break;
    case Phase::kLastReading:
        // The reading still counts for the run, but its verdict is ignored because the stop is
        // already under way.
        run_->Feed(events);
        break;
    default:
        break; // the clear's re-read and anything else in between
    }
}

// A reply moves the test on only if its step is the one the current phase waits for: a kRead that
// ends during kClearing changes nothing. Each case sets the next phase before queuing the command,
// so the reply finds the phase it belongs to.
void CapacityController::OnStepDone(CapacityModule::Step step, bool ok, const QString& problem) {
    using Step = CapacityModule::Step;
    // Takes the source text marked with QT_TR_NOOP and translates it here; the module's own words
    // follow in brackets if it gave any.
    const auto failed = [&](const char* what) {
        Abort(tr(what) + (problem.isEmpty() ? QString() : tr("（%1）").arg(problem)));
    };
    switch (phase_) {
    case Phase::kReadingIdle:
        if (step != Step::kRead) {
            return;
        }
        // A step reported as good but without a reading also fails, since the checks below need
        // the reading.
        if (!ok || !idleReading_) {
            failed(QT_TR_NOOP("模块读取失败"));
        } else if (idleReading_->outputOn && !switchedOffFirst_) {
            // The flag allows one attempt at switching off. If the second reading still shows the
            // output on, the next branch aborts instead of looping.
            switchedOffFirst_ = true;
            SetPhase(Phase::kSwitchingOff);
            Later(this, [this] { module_.SwitchOutput(false); });
        } else if (idleReading_->outputOn) {
            failed(QT_TR_NOOP("模块输出无法关闭"));
        } else if (const auto refusal = capacity::RefuseStart(settings_, idleReading_->VoltageV())) {
            refusal_ = refusal;
            Abort(tr("开路电压 %1 V 不高于截止电压 %2 V，电池已无可放电量")
                      .arg(QString::number(refusal->openCircuitV, 'f', 2), QString::number(refusal->cutoffV, 'f', 2)));
        } else {
            // Taken only from a reading with the output off, so this is the voltage of the
            // unloaded cell.
            settings_.openCircuitV = idleReading_->VoltageV();
            settings_.baudCode = baudCode_;
            SetPhase(Phase::kWritingPresets);
            Later(this, [this] { module_.WritePresets({capacity::PresetsOf(settings_), baudCode_, false}); });
        }
        return;
    case Phase::kSwitchingOff:
        if (step != Step::kOutput) {
            return;
        }
        if (!ok) {
            failed(QT_TR_NOOP("模块输出无法关闭"));
            return;
        }
        // The old reading showed the output on. Without it, the next kRead passes only if a fresh
        // reading arrived.
        idleReading_.reset();
        SetPhase(Phase::kReadingIdle);
        Later(this, [this] { module_.Read(); });
        return;
    case Phase::kWritingPresets:
        if (step == Step::kPresets) {
            if (!ok) {
                failed(QT_TR_NOOP("预设写入失败"));
                return;
            }
            SetPhase(Phase::kClearing);
            Later(this, [this] { module_.ClearCounters(); });
        }
        return;
    case Phase::kClearing:
        if (step == Step::kClear) {
            if (!ok) {
                failed(QT_TR_NOOP("数据清零失败"));
                return;
            }
            SetPhase(Phase::kSwitchingOn);
            Later(this, [this] { module_.SwitchOutput(true); });
        }
        return;
    case Phase::kSwitchingOn:
        if (step == Step::kOutput) {
            if (!ok) {
                failed(QT_TR_NOOP("输出未能打开"));
                return;
            }
            BeginRunning();
        }
        return;
    case Phase::kStoppingOutput:
        if (step == Step::kOutput) {
            if (!ok) {
                // A failed switch-off does not end the stop: the last reading, the log and the
                // summary are still wanted, and the problem is told at the end.
                stopProblems_ << tr("输出未能关闭");
            }
            SetPhase(Phase::kLastReading);
            Later(this, [this] {
                // The mark applies to the next reading, so it has to come before the read.
                module_.MarkNextReading("test_stop");
                module_.Read();
            });
        }
        return;
    case Phase::kLastReading:
        if (step == Step::kRead) {
            if (!ok) {
                stopProblems_ << tr("最后一次读取失败");
            }
            Later(this, [this] { Finish(); });
        }
        return;
    default:
        return;
    }
}

void CapacityController::Abort(const QString& problem) {
    // Read before SetPhase overwrites it. In kSwitchingOn the command to switch on may have taken
    // effect even if its reply failed, so an off command follows; the earlier phases have not
    // asked for the output to go on.
    const bool mayBeOn = phase_ == Phase::kSwitchingOn;
    SetPhase(Phase::kIdle);
    if (mayBeOn) {
        Later(this, [this] { module_.SwitchOutput(false); });
    }
    emit failedToStart(tr("测试未能开始：") + problem);
}

void CapacityController::BeginRunning() {
    settings_.startMs = NowMs();
    settings_.simulatedClock = module_.SimulatedClock();
    settings_.logName = LogNameFor(settings_.label, settings_.startMs);
    QString problem;
    // The log may find the name taken and take NAME_2: the test's other files follow the name it took.
    if (!module_.BeginLog(settings_.logName, problem)) {
        SetPhase(Phase::kSwitchingOn); // so the output goes off again
        Abort(tr("记录未能开始（%1）").arg(problem));
        return;
    }
    // Set before polling starts, so the first reading of the test carries the word.
    module_.MarkNextReading("test_start");
    // Derived only after BeginLog, which may have changed logName. The settings written below hold
    // that final name and the start time, and recovery relies on the name to find the data file.
    files_ = capacity::CapacityFilesFor(module_.LogFolder(), settings_.logName);
    int lockFd = -1;
    const std::string written =
        capacity::WriteNewLockedFile(files_.settings, capacity::SettingsJson(settings_), lockFd);
    lock_ = RunLock(lockFd); // no other process takes the test for an unfinished one while it runs
    if (!written.empty()) {
        // The test goes on without its settings file; the operator hears of it with the result.
        stopProblems_ << tr("测试设置未能保存（%1）").arg(QString::fromStdString(written));
    }
    run_ = std::make_unique<capacity::CapacityRun>(settings_, module_.Readings());
    // The run exists and the phase is set before polling begins, because OnReading feeds run_ in
    // this phase without a null check.
    SetPhase(Phase::kRunning);
    emit started();
    module_.SetPolling(true);
    inhibitor_ = inhibitorFactory_ ? inhibitorFactory_() : nullptr;
    if (inhibitor_) {
        connect(inhibitor_.get(), &SleepInhibitor::unavailable, this,
                [this](const QString& why) { emit sleepNotInhibited(SleepInhibitor::UnavailableText(why)); });
    }
}

// A running test waits for the module to come back, while one still starting is given up, as
// nothing has been measured yet.
void CapacityController::OnDeviceLost() {
    switch (phase_) {
    case Phase::kRunning:
        lostAtMs_ = NowMs();
        SetPhase(Phase::kLinkLost);
        reconnect_.start();
        emit linkLost();
        return;
    case Phase::kReadingIdle:
    case Phase::kSwitchingOff:
    case Phase::kWritingPresets:
    case Phase::kClearing:
    case Phase::kSwitchingOn:
        Abort(tr("设备丢失"));
        return;
    default:
        return; // stopping: the step fails and the stop goes on
    }
}

// The limit is checked only after a failed try, so the test ends on a timer tick: with a limit of
// 5000 ms and tries at about 2000, 4000 and 6000 ms, it ends at the third. Without a limit it
// retries until the module returns or the operator stops.
void CapacityController::TryReconnect() {
    if (phase_ != Phase::kLinkLost) {
        reconnect_.stop();
        return;
    }
    if (module_.Reconnect()) {
        reconnect_.stop();
        SetPhase(Phase::kRunning);
        module_.SetPolling(true);
        emit linkBack();
        return;
    }
    if (reconnectLimitMs_ && NowMs() - lostAtMs_ >= *reconnectLimitMs_) {
        // The reason must be in the run before BeginStop, which can reach Finish directly, where
        // the summary takes it.
        run_->Stop(capacity::StopReason::kLinkLost);
        BeginStop();
    }
}

// The comparison with kRunning relies on the order of the enum: the phases before it are the start
// sequence, which is cancelled without results. Once the stop has begun, a further call does
// nothing.
void CapacityController::Stop() {
    if (phase_ == Phase::kRunning || phase_ == Phase::kLinkLost) {
        run_->Stop(capacity::StopReason::kOperator);
        BeginStop();
    } else if (Busy() && phase_ < Phase::kRunning) {
        Abort(tr("已取消"));
    }
}

// May run from the queue after the link was lost, so both phases are accepted. With the link lost
// there is no output step or last reading to wait for, and it goes straight to Finish.
void CapacityController::BeginStop() {
    if (phase_ != Phase::kRunning && phase_ != Phase::kLinkLost) {
        return;
    }
    reconnect_.stop();
    module_.SetPolling(false);
    if (phase_ == Phase::kLinkLost) {
        // Nothing to switch off through: the module's own cut-off protects the cell.
        stopProblems_ << tr("设备丢失，输出未能关闭");
        Finish();
        return;
    }
    SetPhase(Phase::kStoppingOutput);
    module_.SwitchOutput(false);
}

void CapacityController::Finish() {
    SetPhase(Phase::kFinished);
    inhibitor_.reset();
    // The log's own words: saved elsewhere, not saved, rows lost. A prefix here would call a workbook that
    // went to the fallback folder "not saved".
    const QString saved = module_.SaveLog();
    if (!saved.isEmpty()) {
        stopProblems_ << saved;
    }
    // The test's readings from the module's store, once, for the summary and the report.
    const std::vector<protocol::Measurement> readings = run_->Readings();
    const capacity::Summary summary = capacity::Summarize(settings_, readings, run_->Reason());
    if (startReport_) {
        bool summaryWritten = false;
        stopProblems_ << WriteSummary(files_, summary, summaryWritten, summaryTexts_);
        // The callback may run after Finish has returned, so it holds its own copies of the
        // summary and of whether it was written. The test counts as finished only when it is
        // called.
        startReport_(files_, summary, [this, summary, summaryWritten](const QString& report) {
            const QStringList problems = ReportWritten(files_, summary, report, summaryWritten, summaryTexts_);
            stopProblems_ << problems;
            ResultsWritten(summary, problems.isEmpty());
        });
        return;
    }
    bool reportWritten = false;
    stopProblems_ << WriteRunResults(files_, summary, readings, writeReport_, &reportWritten, summaryTexts_);
    ResultsWritten(summary, reportWritten);
}

void CapacityController::ResultsWritten(capacity::Summary summary, bool reportWritten) {
    // Held until now so that another process looking for unfinished tests passes over this one
    // while its results are being written.
    lock_.Release();
    summary.reportMissing = !reportWritten; // as the summary file says, for the views and the broker's test_stop
    emit finished(summary, Joined(stopProblems_));
}

// Once finished, time stops at the last reading: a start at 10000 ms and a last reading at 3610000
// ms give 3600.0 s. While the link is lost it keeps counting.
double CapacityController::ElapsedS() const {
    if (!run_) {
        return 0.0;
    }
    const qint64 end = phase_ == Phase::kFinished && run_->Count() > 0 ? run_->Last().acceptedMs : NowMs();
    return static_cast<double>(end - settings_.startMs) / 1000.0;
}

capacity::RuleOutlook CapacityController::Outlook() const {
    if (!run_ || run_->Count() == 0) {
        return {};
    }
    return capacity::LeadingRule(settings_, run_->First(), run_->Last());
}

} // namespace loadpanel::runcontrol
