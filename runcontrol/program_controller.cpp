/*
 * Drives a discharge program as a state machine over a module that answers by signals. The set-up
 * phases take a reading with the output off, clear the counters and open the log and files; after
 * that each reading is fed to the engine, and the actions it returns are queued and sent to the
 * module one at a time. A prompt or a lost port suspends the run without ending the engine. Every
 * end of a running program goes through BeginStop, which switches the output off if the port is
 * there, and then Finish, which writes the results. The handlers choose by phase_, so it is set
 * before the command whose reply it is to receive.
 */
#include "program_controller.h"

#include "capacity_settings.h"
#include "log_format.h"
#include "new_file.h"
#include "program_capacity.h"
#include "program_check.h"
#include "program_file.h"
#include "program_summary.h"

#include <QDateTime>

#include <algorithm>

namespace loadpanel::runcontrol {

namespace {

using capacity::EndCause;
using capacity::HostAction;

qint64 NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Whole seconds go into the name: 1999 ms counts as 1 s. A label that leaves nothing usable for a
// file name gives the time alone, without a leading underscore.
std::string LogNameFor(const std::string& label, qint64 ms) {
    const std::string part = capacity::LabelForFileName(label);
    const std::string time = log::FormatLogFileName(static_cast<std::time_t>(ms / 1000));
    return part.empty() ? time : part + "_" + time;
}

// Runs f from the event loop, after the module's signal handler has returned, so the next command
// is not issued from inside the module's own emit. A call still queued when context is destroyed
// is dropped. The phase may have changed by the time f runs.
template <typename F> void Later(QObject* context, F f) {
    QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
}

} // namespace

std::string StepStartWord(int stepIndex) {
    return "step_start:" + std::to_string(stepIndex + 1);
}

std::string StepEndWord(int stepIndex) {
    return "step_end:" + std::to_string(stepIndex + 1);
}

// module is kept by reference and must outlive the controller. The timer is only set up here;
// OnDeviceLost starts it.
ProgramController::ProgramController(CapacityModule& module, ReportWriter writeReport, QObject* parent)
    : QObject(parent), module_(module), writeReport_(std::move(writeReport)) {
    inhibitorFactory_ = [] { return std::make_unique<SleepInhibitor>(ProgramController::tr("放电程序进行中")); };
    reconnect_.setInterval(kReconnectMs);
    reconnect_.setTimerType(Qt::PreciseTimer);
    connect(&reconnect_, &QTimer::timeout, this, &ProgramController::TryReconnect);
    connect(&module_, &CapacityModule::reading, this, &ProgramController::OnReading);
    connect(&module_, &CapacityModule::stepDone, this, &ProgramController::OnStepDone);
    connect(&module_, &CapacityModule::deviceLost, this, &ProgramController::OnDeviceLost);
}

// The guard's callback holds this object, so a hold still in force is given back. In kIdle and
// kFinished SetPhase has already done so.
ProgramController::~ProgramController() {
    if (guard_ && Busy()) {
        guard_->Release();
    }
}

// The guard is touched only when Busy() changes: kIdle to kReadingIdle takes it, kReadingIdle to
// kClearing leaves it, kLastReading to kFinished releases it. phase_ is changed first, so slots of
// phaseChanged see the new one, and setting the same phase again emits nothing.
void ProgramController::SetPhase(Phase phase) {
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

// A call while a program runs, or while the guard is held, is ignored without a signal. Of several
// problems in the program only the first is reported.
void ProgramController::Start(capacity::Program program, std::string label) {
    if (Busy() || (guard_ && guard_->Held())) {
        return;
    }
    const std::vector<capacity::ProgramProblem> problems = capacity::CheckProgram(program);
    if (!problems.empty()) {
        emit failedToStart(tr("程序未能开始：") + QString::fromStdString(capacity::ProblemText(problems.front())));
        return;
    }
    program_ = std::move(program);
    capacity::CapacitySettings base;
    base.label = std::move(label);
    settings_ = capacity::ProgramSettings(program_, base);
    // One controller can run several programs, so what the last run left is cleared. Engine()
    // gives nullptr from here until BeginRunning makes the new engine.
    engine_.reset();
    files_ = {};
    idleReading_.reset();
    switchedOffFirst_ = false;
    outputOn_ = false;
    actions_.clear();
    actionInFlight_ = false;
    ending_ = false;
    stepsTold_ = 0;
    // -1 lies below the first index, so that step 0 is told as started too.
    stepToldStarted_ = -1;
    pendingMarks_.clear();
    stopProblems_.clear();
    linkGaveUp_ = false;
    wasWaiting_ = false;
    SetPhase(Phase::kReadingIdle);
    // Polling is off during set-up, where single reads are asked for and each reply moves the
    // phase on.
    module_.SetPolling(false);
    module_.Read();
}

// A reading has to arrive before the stepDone of its own read: OnStepDone takes a missing
// idleReading_ as a failed read.
void ProgramController::OnReading(const protocol::Measurement& m, int baudCode, protocol::MeasurementEvents) {
    switch (phase_) {
    case Phase::kReadingIdle:
    case Phase::kClearing:
        idleReading_ = m; // the clear's re-read is the baseline the first step starts from
        baudCode_ = baudCode;
        return;
    case Phase::kRunning:
    case Phase::kWaitingOperator:
    case Phase::kLinkLost:
        break;
    default:
        pendingMarks_.clear();
        return;
    }
    pendingMarks_.clear(); // this reading's row carried them
    if (!engine_ || !engine_->Running()) {
        return;
    }
    // The marks were cleared before this call because Carry may add new ones, which belong to the
    // next reading's row.
    Carry(engine_->Feed(m));
    if (Busy() && phase_ != Phase::kStoppingOutput && phase_ != Phase::kLastReading) {
        emit progressChanged(Progress());
    }
}

// Each phase acts only on the kind of step it waits for. Set-up failures go to Abort, since no
// program is running yet; failures during the stop are gathered in stopProblems_ and the stop goes
// on.
void ProgramController::OnStepDone(CapacityModule::Step step, bool ok, const QString& problem) {
    using Step = CapacityModule::Step;
    const auto failed = [&](const char* what) {
        Abort(tr(what) + (problem.isEmpty() ? QString() : tr("（%1）").arg(problem)));
    };
    switch (phase_) {
    case Phase::kReadingIdle:
        if (step != Step::kRead) {
            return;
        }
        if (!ok || !idleReading_) {
            // One attempt is made to switch off an output found on: switch off, read again, and if
            // the second reading still shows it on, give up. switchedOffFirst_ keeps this from
            // going round for ever.
            failed(QT_TR_NOOP("模块读取失败"));
        } else if (idleReading_->outputOn && !switchedOffFirst_) {
            switchedOffFirst_ = true;
            SetPhase(Phase::kSwitchingOff);
            Later(this, [this] { module_.SwitchOutput(false); });
        } else if (idleReading_->outputOn) {
            failed(QT_TR_NOOP("模块输出无法关闭"));
        } else {
            // Taken from a reading with the output off. It has to be kept now, because the re-read
            // after the clear replaces idleReading_.
            settings_.openCircuitV = idleReading_->VoltageV();
            settings_.baudCode = baudCode_;
            SetPhase(Phase::kClearing);
            Later(this, [this] { module_.ClearCounters(); });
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
        // The old reading said the output was on and must not stand in for the new one if the read
        // brings none.
        idleReading_.reset();
        SetPhase(Phase::kReadingIdle);
        Later(this, [this] { module_.Read(); });
        return;
    case Phase::kClearing:
        if (step == Step::kClear) {
            if (!ok) {
                failed(QT_TR_NOOP("数据清零失败"));
                return;
            }
            Later(this, [this] { BeginRunning(); });
        }
        return;
    case Phase::kRunning:
    case Phase::kWaitingOperator:
    case Phase::kLinkLost:
        // The polled reads end here as well; only the reply to a write or a switch can complete an
        // action.
        if (actionInFlight_ && (step == Step::kPresets || step == Step::kOutput)) {
            ActionDone(ok, problem);
        }
        return;
    case Phase::kStoppingOutput:
        if (actionInFlight_) {
            actionInFlight_ = false; // the program's last write or switch: the stop's own switch follows it
            Later(this, [this] { module_.SwitchOutput(false); });
            return;
        }
        if (step == Step::kOutput) {
            if (!ok) {
                stopProblems_ << tr("输出未能关闭");
            }
            SetPhase(Phase::kLastReading);
            Later(this, [this] {
                // Words no row has carried yet stay in front, so the last row may read "step_end:3
                // test_stop".
                pendingMarks_.push_back("test_stop");
                std::string words;
                for (const std::string& word : pendingMarks_) {
                    words += (words.empty() ? "" : " ") + word;
                }
                module_.MarkNextReading(words.c_str());
                module_.Read();
            });
        }
        return;
    case Phase::kLastReading:
        if (step == Step::kRead) {
            if (!ok) {
                stopProblems_ << tr("最后一次读取失败");
            }
            // A failed last reading does not hold up the end: the results are written from the
            // readings there are.
            Later(this, [this] { Finish(); });
        }
        return;
    default:
        return;
    }
}

void ProgramController::Abort(const QString& problem) {
    // Going idle first also releases the guard, so a slot of failedToStart can call Start again at
    // once.
    SetPhase(Phase::kIdle); // before the program runs the output is off
    emit failedToStart(tr("程序未能开始：") + problem);
}

void ProgramController::BeginRunning() {
    // This call was queued. A stop or a lost device in between has already aborted the start, and
    // no log may be begun then.
    if (phase_ != Phase::kClearing || !idleReading_) {
        return;
    }
    settings_.startMs = NowMs();
    settings_.simulatedClock = module_.SimulatedClock();
    settings_.logName = LogNameFor(settings_.label, settings_.startMs);
    QString problem;
    // The log is the last thing that can refuse the start. Later file failures are only noted in
    // stopProblems_ and told at the end, while the program runs on.
    if (!module_.BeginLog(settings_.logName, problem)) {
        Abort(tr("记录未能开始（%1）").arg(problem));
        return;
    }
    files_ = capacity::CapacityFilesFor(module_.LogFolder(), settings_.logName);
    firstReading_ = module_.Readings().size(); // the program's readings: those from here on
    engine_ = std::make_unique<capacity::ProgramEngine>(program_);
    SetPhase(Phase::kRunning);
    pendingMarks_.push_back("test_start");
    // The first actions are held back until the program and settings files have been tried, so
    // nothing is sent to the module before them.
    const capacity::HostActions first = engine_->Start(*idleReading_, settings_.startMs);
    // The program first: a settings file without its program would be recovered as a plain capacity test.
    const std::string programWritten = capacity::WriteNewFile(ProgramFileFor(files_), capacity::ProgramJson(program_));
    if (!programWritten.empty()) {
        stopProblems_ << tr("程序文件未能保存（%1）").arg(QString::fromStdString(programWritten));
    }
    int lockFd = -1;
    const std::string written =
        capacity::WriteNewLockedFile(files_.settings, capacity::SettingsJson(settings_), lockFd);
    // Held until ResultsWritten, which keeps other processes from taking the running test for an
    // unfinished one.
    lock_ = RunLock(lockFd);
    if (!written.empty()) {
        stopProblems_ << tr("测试设置未能保存（%1）").arg(QString::fromStdString(written));
    }
    emit started();
    Carry(first);
    module_.SetPolling(true);
    // Both an empty factory and a factory that returns nullptr are allowed: the program then runs
    // without an inhibitor.
    inhibitor_ = inhibitorFactory_ ? inhibitorFactory_() : nullptr;
    if (inhibitor_) {
        connect(inhibitor_.get(), &SleepInhibitor::unavailable, this,
                [this](const QString& why) { emit sleepNotInhibited(SleepInhibitor::UnavailableText(why)); });
    }
}

// Tells each start and each end once. stepsTold_ counts the ended steps told, but the step under
// way is met again on every call, so stepToldStarted_ remembers that its start was told. With step
// 0 just ended and step 1 begun the words are "step_end:1 step_start:2", and stepsTold_ stays at 1
// until step 1 ends.
void ProgramController::MarkStepChanges() {
    const std::vector<capacity::StepResult>& steps = engine_->Steps();
    bool changed = false;
    for (; stepsTold_ < steps.size(); ++stepsTold_) {
        const capacity::StepResult& result = steps[stepsTold_];
        if (static_cast<int>(stepsTold_) > stepToldStarted_) {
            stepToldStarted_ = static_cast<int>(stepsTold_);
            pendingMarks_.push_back(StepStartWord(result.index));
            changed = true;
            emit stepStarted(result.index, result.kind);
        }
        if (result.cause == EndCause::kNone) {
            break; // under way
        }
        pendingMarks_.push_back(StepEndWord(result.index));
        changed = true;
        emit stepEnded(result);
    }
    // Words still waiting, such as test_start, are handed over again together with the new ones,
    // so the next row gets them all.
    if (changed || !pendingMarks_.empty()) {
        std::string words;
        for (const std::string& word : pendingMarks_) {
            words += (words.empty() ? "" : " ") + word;
        }
        module_.MarkNextReading(words.c_str());
    }
}

// Takes what the engine asks for after a start, a reading or an operator's answer. An end among
// the actions overrides the rest: the queue is dropped and the stop takes over. Otherwise they
// join the queue, which moves on only if no reply is awaited and the port is there. An empty list
// can still lead to Acknowledged in NextAction.
void ProgramController::Carry(capacity::HostActions actions) {
    const bool end = std::any_of(actions.begin(), actions.end(),
                                 [](const HostAction& action) { return action.kind == HostAction::Kind::kEnd; });
    if (end) {
        // The stop switches the output off itself, after whatever is in flight, and takes the last reading.
        actions_.clear();
        MarkStepChanges();
        Later(this, [this] { BeginStop(); });
        return;
    }
    for (HostAction& action : actions) {
        actions_.push_back(std::move(action));
    }
    MarkStepChanges();
    if (!actionInFlight_ && phase_ != Phase::kLinkLost) {
        NextAction();
    }
}

// Sends one write or switch and returns; ActionDone calls it again after the reply. The action
// stays at the front until it has succeeded, so that one cut short by a lost port can be sent
// again.
void ProgramController::NextAction() {
    while (!actions_.empty() && !actionInFlight_) {
        const HostAction action = actions_.front();
        switch (action.kind) {
        case HostAction::Kind::kWriteCurrent: {
            actionInFlight_ = true;
            setCurrentRegister_ = action.currentRegister;
            // The module takes the preset block as a whole, so the program's other presets go
            // along unchanged and only the set current differs.
            protocol::Presets presets = capacity::PresetsOf(settings_);
            presets.setCurrentMa = action.currentRegister;
            module_.WritePresets({presets, baudCode_, outputOn_});
            return;
        }
        case HostAction::Kind::kOutputOn:
        case HostAction::Kind::kOutputOff:
            actionInFlight_ = true;
            // Noted when the switch is sent, not when it is confirmed; later preset writes carry
            // this state.
            outputOn_ = action.kind == HostAction::Kind::kOutputOn;
            module_.SwitchOutput(outputOn_);
            return;
        case HostAction::Kind::kWaitOperator:
            // A prompt has no reply from the module to wait for, so it leaves the queue at once.
            actions_.pop_front();
            if (skipPrompts_) {
                Later(this, [this] {
                    // The program may have been stopped or the port lost since this was queued.
                    if (engine_ && engine_->Running() && phase_ == Phase::kRunning) {
                        Carry(engine_->Continue(NowMs()));
                    }
                });
            } else {
                // The phase comes before the signal because Continue is refused in any other, and
                // a slot may call it directly. The break below leaves only the switch, so actions
                // queued behind the prompt are still sent.
                SetPhase(Phase::kWaitingOperator);
                emit promptOperator(action.step, QString::fromStdString(action.text));
            }
            break;
        case HostAction::Kind::kEnd: // taken by Carry
            actions_.pop_front();
            break;
        }
    }
    // The engine is told once the queue has run out, not after each reply: a current write
    // followed by an output switch gives one acknowledgement, after the switch.
    if (actions_.empty() && !actionInFlight_ && engine_) {
        engine_->Acknowledged(NowMs());
    }
}

// On failure the action stays in the queue and the decision is put off to the event loop. If a
// deviceLost has set kLinkLost by then, TryReconnect sends the action again.
void ProgramController::ActionDone(bool ok, const QString& problem) {
    actionInFlight_ = false;
    if (ok) {
        actions_.pop_front();
        if (phase_ != Phase::kLinkLost) {
            NextAction();
        }
        return;
    }
    // Kept to be sent again when the port comes back; any other failure ends the program.
    Later(this, [this, problem] {
        if (phase_ == Phase::kLinkLost || !engine_ || !engine_->Running()) {
            return;
        }
        stopProblems_ << tr("写入失败") + (problem.isEmpty() ? QString() : tr("（%1）").arg(problem));
        linkGaveUp_ = true; // the module did not take what the step needs: a failure of the link, not a stop
        EndProgram(EndCause::kStopped);
    });
}

// An answer counts only while a prompt waits; during a lost link it is ignored, and the prompt
// waits again once the port is back. The phase changes before Carry, because the next actions may
// hold another prompt.
void ProgramController::Continue() {
    if (phase_ != Phase::kWaitingOperator || !engine_ || !engine_->Running()) {
        return;
    }
    SetPhase(Phase::kRunning);
    Carry(engine_->Continue(NowMs()));
}

// A running program keeps its engine and its queue and waits for the port. During set-up there is
// nothing to keep, so the start is given up.
void ProgramController::OnDeviceLost() {
    switch (phase_) {
    case Phase::kRunning:
    case Phase::kWaitingOperator:
        lostAtMs_ = NowMs();
        wasWaiting_ = phase_ == Phase::kWaitingOperator;
        SetPhase(Phase::kLinkLost);
        reconnect_.start();
        emit linkLost();
        return;
    case Phase::kReadingIdle:
    case Phase::kSwitchingOff:
    case Phase::kClearing:
        Abort(tr("设备丢失"));
        return;
    default:
        return;
    }
}

// Called every kReconnectMs while the link is lost. The limit is looked at only after a failed
// attempt, so the end falls on the first tick at or past it: with a limit of 5000 ms and ticks
// every 2000 ms, at about 6000 ms.
void ProgramController::TryReconnect() {
    if (phase_ != Phase::kLinkLost) {
        reconnect_.stop();
        return;
    }
    if (module_.Reconnect()) {
        reconnect_.stop();
        SetPhase(wasWaiting_ ? Phase::kWaitingOperator : Phase::kRunning);
        module_.SetPolling(true);
        emit linkBack();
        if (!actionInFlight_) {
            NextAction(); // what the loss cut short, sent again
        }
        return;
    }
    if (reconnectLimitMs_ && NowMs() - lostAtMs_ >= *reconnectLimitMs_) {
        linkGaveUp_ = true;
        EndProgram(EndCause::kStopped);
    }
}

// The comparison relies on the order of Phase: all set-up phases must stand before kRunning. Once
// the stop is under way, or with no program, a call does nothing.
void ProgramController::Stop() {
    if (phase_ == Phase::kRunning || phase_ == Phase::kWaitingOperator || phase_ == Phase::kLinkLost) {
        EndProgram(EndCause::kStopped);
    } else if (Busy() && phase_ < Phase::kRunning) {
        Abort(tr("已取消"));
    }
}

// Ends the program from outside the engine, for the operator, a failed write or a link given up.
// The engine is stopped before MarkStepChanges, so that the step cut short is told with its cause.
void ProgramController::EndProgram(EndCause cause) {
    if (!engine_ || !engine_->Running()) {
        return;
    }
    engine_->Stop(cause, NowMs()); // its output-off is the stop's own
    actions_.clear();
    MarkStepChanges();
    BeginStop();
}

// Reached directly from EndProgram or queued by Carry. Whichever comes second finds a later phase
// and returns, so the stop is carried out once.
void ProgramController::BeginStop() {
    if (phase_ != Phase::kRunning && phase_ != Phase::kWaitingOperator && phase_ != Phase::kLinkLost) {
        return;
    }
    reconnect_.stop();
    module_.SetPolling(false);
    actions_.clear();
    // Without the port neither the switch nor the last reading is possible, so the results are
    // written straight away from what was read before.
    if (phase_ == Phase::kLinkLost) {
        stopProblems_ << tr("设备丢失，输出未能关闭");
        Finish();
        return;
    }
    SetPhase(Phase::kStoppingOutput);
    if (actionInFlight_) {
        return; // its reply is awaited first: the output goes off after it (OnStepDone)
    }
    module_.SwitchOutput(false);
}

// linkGaveUp_ is asked first because EndProgram was given kStopped in that case too, and the
// engine's cause alone would read as an ordinary stop. No cause at all counts as the operator's.
capacity::StopReason ProgramController::Reason() const {
    if (!engine_) {
        return capacity::StopReason::kOperator;
    }
    if (linkGaveUp_) {
        return capacity::StopReason::kLinkLost;
    }
    const capacity::StopReason reason = capacity::ProgramStopReason(engine_->Cause());
    return reason == capacity::StopReason::kNone ? capacity::StopReason::kOperator : reason;
}

// kFinished is announced before the files are written; the finished signal comes after them. A
// failure to save the log is noted and the results are still written.
void ProgramController::Finish() {
    SetPhase(Phase::kFinished);
    inhibitor_.reset();
    const QString saved = module_.SaveLog();
    if (!saved.isEmpty()) {
        stopProblems_ << saved;
    }
    const protocol::MeasurementStore& store = module_.Readings();
    std::vector<protocol::Measurement> readings;
    // The sizes are unsigned: a store shorter than firstReading_ would wrap round to a huge number
    // instead of giving none.
    readings.reserve(store.size() > firstReading_ ? store.size() - firstReading_ : 0);
    for (std::size_t i = firstReading_; i < store.size(); ++i) {
        readings.push_back(store[i]);
    }
    capacity::Summary summary = capacity::SummarizeProgram(*engine_, settings_, readings);
    summary.reason = Reason();
    outcome_ = OutcomeOf(summary);
    // A report starter takes precedence over writeReport_. Its report may be done long after this
    // method returns, so summaryWritten is captured by value, and the controller must still exist
    // when the callback runs.
    if (startReport_) {
        bool summaryWritten = false;
        stopProblems_ << WriteSummary(files_, outcome_.summary, summaryWritten, summaryTexts_);
        startReport_(files_, outcome_.summary, [this, summaryWritten](const QString& report) {
            const QStringList problems = ReportWritten(files_, outcome_.summary, report, summaryWritten, summaryTexts_);
            stopProblems_ << problems;
            ResultsWritten(problems.isEmpty());
        });
        return;
    }
    bool reportWritten = false;
    stopProblems_ << WriteRunResults(files_, outcome_.summary, readings, writeReport_, &reportWritten, summaryTexts_);
    ResultsWritten(reportWritten);
}

// The lock is given up only now, with the results written or failed, so that no other process
// starts to recover this test meanwhile. The outcome's mark is set to match before the slots of
// finished see it.
void ProgramController::ResultsWritten(bool reportWritten) {
    lock_.Release();
    outcome_.summary.reportMissing = !reportWritten;
    emit finished(outcome_, stopProblems_.join(tr("；")));
}

// The set current is noted when its write is sent, so a write still awaiting its reply is already
// included.
protocol::Presets ProgramController::WrittenPresets() const {
    protocol::Presets presets = capacity::PresetsOf(settings_);
    presets.setCurrentMa = setCurrentRegister_;
    return presets;
}

ProgramProgress ProgramController::Progress() const {
    // Before the engine exists, during set-up too, the progress is a default one.
    if (!engine_) {
        return {};
    }
    return ProgressOf(*engine_, module_.Readings(), firstReading_, NowMs());
}

} // namespace loadpanel::runcontrol
