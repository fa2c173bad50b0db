/*
 * Connects the discharge program controller to the window. Opening the editor leads to
 * StartProgram, and from there the controller's signals drive everything: phase and progress
 * changes refresh the menu items and indicator, step signals build the chart's bands, a prompt
 * opens a dialog whose answer goes back to the controller, and the finish shows the summary and
 * hands it to the cell library. ShowState derives the display from the controller and the guard,
 * so it can be called at any time and in any order.
 */
#include "program_view.h"

#include "capacity_summary_dialog.h"
#include "cell_library_store.h"
#include "message_box.h"
#include "module_session.h"
#include "program_editor.h"
#include "program_step_form.h"
#include "report_files.h"
#include "time_text.h"

#include <QAction>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace loadpanel::console {

using Phase = runcontrol::ProgramController::Phase;

// The window, session and indicator are kept by reference and the module is captured by the step
// handler, so they must outlive this object. The guard may be null.
ProgramView::ProgramView(QWidget& window, session::ModuleSession& session, runcontrol::CapacityModule& module,
                         CapacityIndicator& indicator, QAction& open, QAction& stop, runcontrol::RunGuard* guard)
    : QObject(&window), window_(window), session_(session), indicator_(indicator),
      controller_(std::make_unique<runcontrol::ProgramController>(module, report::WriteReportFiles)), guard_(guard),
      open_(&open), stop_(&stop) {
    open_->setObjectName(QStringLiteral("ProgramAction"));
    stop_->setObjectName(QStringLiteral("StopProgramAction"));
    connect(open_, &QAction::triggered, this, &ProgramView::OpenEditor);
    connect(stop_, &QAction::triggered, controller_.get(), &runcontrol::ProgramController::Stop);
    controller_->SetGuard(guard);
    // Another run taking or releasing the guard changes whether a program may be opened, so the
    // menu items must follow it.
    if (guard != nullptr) {
        connect(guard, &runcontrol::RunGuard::heldChanged, this, &ProgramView::ShowState);
    }

    // The elapsed time moves on between the controller's signals, so the indicator is also
    // refreshed once a second while a program is busy.
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, &ProgramView::ShowState);
    connect(controller_.get(), &runcontrol::ProgramController::phaseChanged, this, &ProgramView::ShowState);
    connect(controller_.get(), &runcontrol::ProgramController::progressChanged, this, &ProgramView::ShowState);
    connect(controller_.get(), &runcontrol::ProgramController::failedToStart, this,
            [this](const QString& problem) { ShowMessage(&window_, problem); });
    connect(controller_.get(), &runcontrol::ProgramController::started, this, [this] {
        bands_.clear();
        emit bandsChanged();
    });
    connect(controller_.get(), &runcontrol::ProgramController::stepStarted, this,
            [this, &module](int step, capacity::StepKind kind) {
                // A band starts at the latest reading's time, to line up with the chart's data;
                // the clock serves only while there are no readings. This start is provisional and
                // is replaced when the step ends.
                const protocol::MeasurementStore& readings = module.Readings();
                const double now = readings.size() > 0 ? static_cast<double>(readings.back().acceptedMs)
                                                       : static_cast<double>(QDateTime::currentMSecsSinceEpoch());
                // NaN marks the band as still open; the step's end looks for that mark.
                bands_.push_back({now, std::numeric_limits<double>::quiet_NaN(), step, kind});
                emit bandsChanged();
            });
    connect(controller_.get(), &runcontrol::ProgramController::stepEnded, this,
            [this](const capacity::StepResult& result) {
                // The engine's own times, from the readings that began and ended it.
                for (auto band = bands_.rbegin(); band != bands_.rend(); ++band) {
                    if (band->step == result.index && std::isnan(band->endMs)) {
                        band->startMs = static_cast<double>(result.startMs);
                        band->endMs = static_cast<double>(result.endMs);
                        break;
                    }
                }
                emit bandsChanged();
            });
    connect(controller_.get(), &runcontrol::ProgramController::promptOperator, this, &ProgramView::OnPrompt);
    connect(controller_.get(), &runcontrol::ProgramController::finished, this, &ProgramView::OnFinished);
    ShowState();
}

ProgramView::~ProgramView() = default;

void ProgramView::OpenEditor() {
    // Checked here as well as through the disabled menu item, since this method is public and can
    // be called directly.
    if (controller_->Busy() || (guard_ != nullptr && guard_->Held())) {
        return;
    }
    if (!session_.PortIsOpen()) {
        ShowMessage(&window_, tr("请先打开串口！"));
        return;
    }
    ProgramEditor editor(last_, &window_);
    if (editor.exec() != QDialog::Accepted) {
        // Edits survive a cancelled editor: the next opening starts from them, though nothing is
        // run.
        last_ = editor.GetProgram();
        return;
    }
    StartProgram(editor.GetProgram());
}

// Remembered before the start, so a program that fails to start is still there when the editor is
// opened again.
void ProgramView::StartProgram(const capacity::Program& program) {
    last_ = program;
    controller_->Start(program);
}

// Before the first step the index is negative and the head is just the word for program, without
// numbers. Idle and finished give an empty list.
QStringList ProgramView::IndicatorForms() const {
    const runcontrol::ProgramProgress p = controller_->Progress();
    const QString head =
        p.step >= 0 ? tr("程序 %1/%2 %3").arg(p.step + 1).arg(p.stepCount).arg(ProgramStepForm::KindCaption(p.kind))
                    : tr("程序");
    const QString elapsed = QString::fromStdString(capacity::DurationText(p.elapsedS));
    const QString dot = QStringLiteral(" · ");
    switch (controller_->CurrentPhase()) {
    case Phase::kIdle:
    case Phase::kFinished:
        return {};
    case Phase::kRunning: {
        QString next = p.nextEnd;
        // Clamped before rounding: 0.426 gives " (43 %)" and 1.3 gives " (100 %)". With no known
        // progress nothing is added.
        const QString percent = p.stepProgress
                                    ? QStringLiteral(" (%1 %)").arg(qRound(std::clamp(*p.stepProgress, 0.0, 1.0) * 100))
                                    : QString();
        next += percent;
        const QString end =
            p.estimatedEndMs
                ? tr("预计 %1 结束")
                      .arg(QDateTime::fromMSecsSinceEpoch(*p.estimatedEndMs).toString(QStringLiteral("HH:mm")))
                : QString();
        QStringList forms;
        const auto add = [&forms](const QStringList& parts) {
            QStringList shown;
            for (const QString& part : parts) {
                if (!part.trimmed().isEmpty()) {
                    shown << part.trimmed();
                }
            }
            const QString form = shown.join(QStringLiteral(" · "));
            // Empty parts are dropped, so two forms can come out alike: without an estimated end,
            // the second and third calls below give the same text, and it is kept once.
            if (!forms.contains(form)) {
                forms << form;
            }
        };
        add({head, elapsed, next, end});
        add({head, next, end});
        add({head, next});
        add({head + percent});
        add({tr("程序 %1/%2").arg(p.step + 1).arg(p.stepCount)});
        return forms;
    }
    case Phase::kWaitingOperator:
        return {head + dot + tr("等待操作员"), head};
    case Phase::kLinkLost:
        return {head + dot + elapsed + tr(" · 通讯中断，重试中"), head + tr(" · 中断")};
    case Phase::kStoppingOutput:
    case Phase::kLastReading:
        return {tr("程序结束中…")};
    default:
        return {tr("程序准备中…")};
    }
}

void ProgramView::ShowState() {
    const bool busy = controller_->Busy();
    // The guard is also held during our own run, so it counts as another run only while this
    // controller is not busy.
    const bool otherRun = !busy && guard_ != nullptr && guard_->Held();
    open_->setEnabled(!busy && !otherRun);
    stop_->setEnabled(busy);
    // The indicator is the capacity test's while it runs one; a program's while it runs.
    if (busy) {
        indicator_.ShowForms(IndicatorForms());
        showing_ = true;
    } else if (showing_) {
        // Cleared only if this view filled it; otherwise each refresh would wipe the text of a
        // capacity test that shares the indicator.
        indicator_.ShowForms({});
        showing_ = false;
    }
    // Started only when inactive, because restarting a running QTimer begins its interval again,
    // and frequent progress signals could keep it from ever firing.
    if (busy && !tick_.isActive()) {
        tick_.start();
    } else if (!busy) {
        tick_.stop();
    }
}

void ProgramView::OnPrompt(int step, const QString& text) {
    if (prompt_ != nullptr) {
        prompt_->close();
    }
    auto* box = new QDialog(&window_);
    box->setObjectName(QStringLiteral("ProgramPrompt"));
    box->setWindowTitle(tr("放电程序"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(box);
    auto* label = new QLabel(tr("步骤 %1：%2\n\n输出已关闭。完成后按“继续”。").arg(step + 1).arg(text));
    label->setObjectName(QStringLiteral("ProgramPromptText"));
    label->setTextFormat(Qt::PlainText); // the program's text, never markup
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* buttons = new QDialogButtonBox;
    QPushButton* goOn = buttons->addButton(tr("继续"), QDialogButtonBox::AcceptRole);
    goOn->setObjectName(QStringLiteral("ProgramContinue"));
    goOn->setDefault(true);
    QPushButton* stop = buttons->addButton(tr("停止程序"), QDialogButtonBox::RejectRole);
    stop->setObjectName(QStringLiteral("ProgramPromptStop"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, box, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::reject);
    // Closed by its title bar or Escape, it stops the program as 停止程序 does; it never leaves it waiting.
    connect(box, &QDialog::finished, this, [this](int result) {
        // The dialog can also be closed by code after the program has moved on; then its result
        // must neither continue nor stop anything.
        if (controller_->CurrentPhase() != Phase::kWaitingOperator) {
            return;
        }
        if (result == QDialog::Accepted) {
            controller_->Continue();
        } else {
            controller_->Stop();
        }
    });
    // A QPointer, so it turns null by itself once the closed dialog is deleted.
    prompt_ = box;
    // Not modal: the window goes on showing the module while the operator works at the bench.
    box->show();
}

// Closes a prompt still open when the program ends, then refreshes the display before the summary
// appears. The report's path is passed on only if the PDF exists; otherwise the dialog gets an
// empty one.
void ProgramView::OnFinished(const runcontrol::ProgramOutcome& outcome, const QString& problem) {
    if (prompt_ != nullptr) {
        prompt_->close();
    }
    ShowState();
    const QString report = QString::fromStdString(controller_->Files().pdf);
    auto* shown =
        new CapacitySummaryDialog(outcome.summary, QFile::exists(report) ? report : QString(), problem, &window_);
    shown->setObjectName(QStringLiteral("ProgramSummary"));
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->show();
    StoreInCellLibrary(window_, outcome.summary, controller_->Files());
}

} // namespace loadpanel::console
