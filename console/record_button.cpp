/*
 * Records decoded readings in a workbook log, steered by the record button. A click in the Idle
 * state begins a log and locks the button; each reading then adds a row while the caption is
 * Filling. When acquisition stops, the button is unlocked and the caption becomes SavePending, and
 * the next click saves the log and returns to Idle.
 */
#include "frmmain.h"

#include "app_folder.h"
#include "log_messages.h"
#include "message_box.h"
#include "reading_row.h"
#include "workbook_log.h"

#include <QCoreApplication>
#include <QPushButton>

#include <ctime>
#include <iostream>

using loadpanel::protocol::Reading;

namespace {

bool IsActive(const QString& logActive) {
    return logActive == QStringLiteral("1");
}

void PrintProblem(const std::string& problem) {
    if (!problem.empty()) {
        std::cerr << "loadpanel: " << problem << '\n';
    }
}

} // namespace

void frmmain::Command6_Click() {
    if (!PortIsOpen()) {
        SetRecordCaption(RecordCaption::Idle);
        ShowMessage(this, QStringLiteral("请先打开串口！"));
        return;
    }
    // Not idle means a recording is in hand, so this click saves it and never begins a new one.
    if (recordCaption_ != RecordCaption::Idle) {
        if (IsActive(LogActive)) {
            SaveLog();
            SetRecordCaption(RecordCaption::Idle);
            LogActive = QStringLiteral("0");
        }
        return;
    }
    BeginLog();
}

void frmmain::BeginLog() {
    SetRecordCaption(RecordCaption::Filling);
    LogActive = QStringLiteral("1");
    // Stays disabled until AfterAcquisitionStopped, so a log cannot be saved by a click while rows
    // are still coming in.
    Command6->setEnabled(false);
    // A log still open (the port-closed click leaves one) is saved, not dropped.
    if (const std::optional<loadpanel::log::SaveResult> previous = Log().BeginLog(std::time(nullptr))) {
        ReportLog(loadpanel::log::SaveProblemText(*previous));
    }
    ReportJournal();
}

// Uses log_ directly, so a log must already have been created; both callers see to that first.
void frmmain::ReportJournal() {
    ReportLog(loadpanel::log::JournalNoticeText(log_->TakeJournalNotice(), log_->JournalPath()));
}

void frmmain::SaveLog() {
    if (log_ && log_->IsOpen()) {
        ReportLog(loadpanel::log::SaveProblemText(log_->SaveLog()));
    }
}

void frmmain::SaveLogOnClose() {
    // No box may hold up the close, so a problem goes to standard error.
    if (IsActive(LogActive) && log_ && log_->IsOpen()) {
        PrintProblem(loadpanel::log::SaveProblemText(log_->SaveLog()));
    }
}

void frmmain::ReportLog(const std::string& problem) {
    if (problem.empty()) {
        return;
    }
    if (isVisible()) {
        ShowMessage(this, QString::fromStdString(problem));
    } else {
        PrintProblem(problem);
    }
}

// Created on first use, and the folder is settled then: a later change of AppFolder does not move
// an existing log.
loadpanel::log::WorkbookLog& frmmain::Log() {
    if (!log_) {
        const std::string folder =
            AppFolder.isEmpty() ? loadpanel::log::ChooseAppFolder(QCoreApplication::applicationDirPath().toStdString(),
                                                                  loadpanel::log::DocumentsFolder())
                                : AppFolder.toStdString();
        log_ = std::make_unique<loadpanel::log::WorkbookLog>(folder);
    }
    return *log_;
}

void frmmain::OnReplyDecoded(const Reading& reading) {
    // Readings that arrive in Idle or SavePending are not written.
    if (recordCaption_ != RecordCaption::Filling || !log_ || !log_->IsOpen()) {
        return;
    }
    // A result comes back only when the append also saved a workbook, and just its problem, if
    // any, is reported.
    if (const std::optional<loadpanel::log::SaveResult> rolledOver =
            log_->AppendLogRow(loadpanel::log::LogRowOf(reading), std::time(nullptr))) {
        ReportLog(loadpanel::log::SaveProblemText(*rolledOver));
    }
    ReportJournal();
}

void frmmain::AfterAcquisitionStopped() {
    Command6->setEnabled(true);
    // Without an active recording there is nothing to save, so the caption stays as it is.
    if (IsActive(LogActive)) {
        SetRecordCaption(RecordCaption::SavePending);
    }
}
