/*
 * Runs the window's capacity test: menu actions and a guard shared with other runs decide whether
 * one may start, a dialog supplies the settings, and the controller carries it out. Its phase
 * changes, a one-second timer and the guard's changes all end in ShowState, which redraws the menu
 * and indicator from the present state. A finished test gets a summary window and goes to the cell
 * library. OfferRecovery brings runs left in a folder to the same end without the controller.
 */
#include "capacity_view.h"

#include "program_step_form.h"

#include "capacity_dialog.h"
#include "capacity_indicator.h"
#include "capacity_recovery.h"
#include "capacity_results.h"
#include "capacity_summary_dialog.h"
#include "cell_library_store.h"
#include "language.h"
#include "message_box.h"
#include "program_step_form.h"
#include "remembered_capacity.h"
#include "report_files.h"
#include "summary_text.h"
#include "time_text.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenuBar>

#include <iostream>

namespace loadpanel::console {

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// module_ is declared before controller_ in the class, so it exists when the controller is built
// on it and outlives the controller on destruction. Keep that order.
CapacityView::CapacityView(QWidget& window, session::ModuleSession& session, QMenuBar& bar, QAction& start,
                           QAction& stop)
    : QObject(&window), window_(window), session_(session),
      module_(std::make_unique<runcontrol::SessionCapacityModule>(session)),
      controller_(std::make_unique<runcontrol::CapacityController>(*module_, report::WriteReportFiles)) {
    start_ = &start;
    start_->setObjectName(QStringLiteral("CapacityTestAction"));
    connect(start_, &QAction::triggered, this, &CapacityView::OpenDialog);
    stop_ = &stop;
    stop_->setObjectName(QStringLiteral("StopTestAction"));
    connect(stop_, &QAction::triggered, controller_.get(), &runcontrol::CapacityController::Stop);

    indicator_ = new CapacityIndicator(bar);

    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, &CapacityView::ShowState);
    connect(controller_.get(), &runcontrol::CapacityController::phaseChanged, this, &CapacityView::ShowState);
    connect(controller_.get(), &runcontrol::CapacityController::failedToStart, this,
            [this](const QString& problem) { ShowMessage(&window_, problem); });
    connect(controller_.get(), &runcontrol::CapacityController::finished, this, &CapacityView::OnFinished);
    ask_ = [this](const QString& question) { return AskYesNo(&window_, tr("容量测试"), question, true); };
    ShowState();
}

CapacityView::~CapacityView() = default;

// The guard is optional. guard_ is a QPointer, so once the guard is destroyed the checks here
// behave as if none had been set. The closing ShowState makes a guard that is already held take
// effect at once.
void CapacityView::SetGuard(runcontrol::RunGuard* guard) {
    controller_->SetGuard(guard);
    guard_ = guard;
    if (guard != nullptr) {
        connect(guard, &runcontrol::RunGuard::heldChanged, this, &CapacityView::ShowState);
    }
    ShowState();
}

void CapacityView::OpenDialog() {
    // The same condition that disables the start action in ShowState, repeated because this method
    // is public and can be called without the action.
    if (controller_->Busy() || (guard_ != nullptr && guard_->Held())) {
        return;
    }
    if (!session_.PortIsOpen()) {
        ShowMessage(&window_, tr("请先打开串口！"));
        return;
    }
    // Storage is read once; after that the copy in memory serves, and only an accepted dialog
    // replaces it.
    if (!last_) {
        last_ = RememberedCapacitySettings(); // read when first wanted, not at start-up
    }
    CapacityDialog dialog(*last_, &window_);
    const QString problem = runcontrol::SleepInhibitor::ProblemOnSystemBus();
    if (!problem.isEmpty()) {
        dialog.SetSleepNote(runcontrol::SleepInhibitor::UnavailableText(problem));
    }
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    last_ = dialog.Settings();
    // Failing to keep the settings costs only the next session's starting values, so it goes to
    // standard error and the test starts anyway.
    if (!RememberCapacitySettings(*last_)) {
        std::cerr << "loadpanel: could not keep the test's settings in " << i18n::SettingsFilePath().toStdString()
                  << '\n';
    }
    controller_->Start(*last_);
}

// Takes the first form, which is the fullest. The list is empty when no test runs, and first()
// must not be called on an empty list.
QString CapacityView::IndicatorText() const {
    const QStringList forms = IndicatorForms();
    return forms.isEmpty() ? QString() : forms.first();
}

// Returns the same state in several lengths, longest first; IndicatorText relies on that order. An
// empty list means there is nothing to show.
QStringList CapacityView::IndicatorForms() const {
    using Phase = runcontrol::CapacityController::Phase;
    switch (controller_->CurrentPhase()) {
    case Phase::kIdle:
    case Phase::kFinished:
        return {};
    case Phase::kRunning: {
        const capacity::RuleOutlook outlook = controller_->Outlook();
        const QString running = tr("测试中 ") + Text(capacity::DurationText(controller_->ElapsedS()));
        if (outlook.reason == capacity::StopReason::kNone) {
            return {running};
        }
        // With a progress of 0.426 this is " (43 %)". The three forms then are time, rule and
        // percentage; time and percentage; and time alone.
        const QString percent = QStringLiteral(" (%1 %)").arg(qRound(outlook.progress * 100));
        return {running + QStringLiteral(" · ") + Text(outlook.text) + percent, running + percent, running};
    }
    case Phase::kLinkLost: {
        const QString running = tr("测试中 ") + Text(capacity::DurationText(controller_->ElapsedS()));
        return {running + tr(" · 通讯中断，重试中"), running + tr(" · 中断")};
    }
    case Phase::kStoppingOutput:
    case Phase::kLastReading:
        return {tr("测试结束中…")};
    default:
        return {tr("测试准备中…")};
    }
}

void CapacityView::ShowState() {
    const bool busy = controller_->Busy();
    // The test's own run is covered by busy; the guard adds the case where another run holds the
    // module.
    start_->setEnabled(!busy && (guard_ == nullptr || !guard_->Held()));
    stop_->setEnabled(busy);
    // The indicator is shared with a discharge program: cleared only when the test showed it.
    if (busy || showing_) {
        indicator_->ShowForms(busy ? IndicatorForms() : QStringList());
    }
    // Set after the check above, so the first call after a test ends still finds it true and
    // clears the indicator once. Later calls, such as those from the guard's changes, then leave
    // alone what another run shows there.
    showing_ = busy;
    // Only an idle timer is started: start() on a running one would begin the second again at
    // every phase change.
    if (busy && !tick_.isActive()) {
        tick_.start();
    } else if (!busy) {
        tick_.stop();
    }
}

// The summary window is not modal, so ShowSummary returns at once and storing does not wait for
// the operator to close it.
void CapacityView::OnFinished(const capacity::Summary& summary, const QString& problem) {
    ShowState();
    ShowSummary(summary, controller_->Files().pdf, problem);
    StoreInCellLibrary(window_, summary, controller_->Files());
}

// An absent PDF is passed as an empty path, which turns the dialog's report button off. The dialog
// is a child of the window and deletes itself on closing.
void CapacityView::ShowSummary(const capacity::Summary& summary, const std::string& pdf, const QString& problem) {
    const QString report = Text(pdf);
    auto* shown = new CapacitySummaryDialog(summary, QFile::exists(report) ? report : QString(), problem, &window_);
    shown->setAttribute(Qt::WA_DeleteOnClose);
    // Not modal: the window goes on showing the module.
    shown->show();
}

// Goes through the runs one at a time, asking about each. A run that cannot be recovered or is
// declined is skipped, with neither FinishRun nor the cell library reached, and does not stop the
// others.
void CapacityView::OfferRecovery(const QString& folder) {
    // A test another window still runs holds its lock and is not among these.
    for (const runcontrol::RunToFinish& run : runcontrol::FindRunsToFinish(folder.toStdString())) {
        runcontrol::RecoveredRun test;
        std::string error;
        if (!runcontrol::RecoverRunToFinish(run, test, error)) {
            ShowMessage(&window_, tr("未完成的容量测试无法恢复：") + Text(error));
            continue;
        }
        const QString label = test.settings.label.empty() ? Text(test.settings.logName) : Text(test.settings.label);
        // Made a string so that label and count go into one arg() call, which fills all places in
        // a single pass. With chained calls, a "%2" typed in a label would be taken for a place to
        // fill.
        const QString readings = QString::number(test.readings.size());
        QString question;
        // Two facts choose the wording: whether the run was a discharge program, and whether only
        // its report is still to be written.
        if (test.program && run.reportOnly) {
            question = tr("放电程序“%1”的报告未能写出（%2 个读数）。是否现在重新写出报告？").arg(label, readings);
        } else if (test.program) {
            // The step it reached, as the operator counts them; none when the crash came before the first.
            const int step = test.program->endStep;
            // endStep counts from 0 and is checked against the list before indexing: 2 in a
            // program of five steps reads as step 3, while -1 or 5 gives an empty text, which
            // leaves the question without this part.
            const QString reached = step >= 0 && step < static_cast<int>(test.program->program.steps.size())
                                        ? tr("，中断于第 %1 步（%2）")
                                              .arg(step + 1)
                                              .arg(ProgramStepForm::KindCaption(
                                                  test.program->program.steps[static_cast<std::size_t>(step)].kind))
                                        : QString();
            question = tr("发现未完成的放电程序“%1”（%2 个读数%3）。是否根据恢复的数据写出报告？")
                           .arg(label, readings, reached);
        } else if (run.reportOnly) {
            question = tr("容量测试“%1”的报告未能写出（%2 个读数）。是否现在重新写出报告？").arg(label, readings);
        } else {
            question = tr("发现未完成的容量测试“%1”（%2 个读数）。是否根据恢复的数据写出报告？").arg(label, readings);
        }
        if (!ask_(question)) {
            continue;
        }
        // Problems in writing do not end the handling: they are shown with the summary, and the
        // run still goes to the cell library.
        const QStringList problems = runcontrol::FinishRun(run, test, report::WriteReportFiles);
        ShowSummary(test.summary, test.files.pdf, problems.join(tr("；")));
        StoreInCellLibrary(window_, test.summary, test.files);
    }
}

} // namespace loadpanel::console
