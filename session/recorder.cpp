#include "recorder.h"

#include "app_folder.h"
#include "data_file.h"
#include "log_messages.h"
#include "reading_row.h"
#include "workbook_log.h"

#include <QCoreApplication>

#include <filesystem>

namespace loadpanel::session {

using log::ChooseAppFolder;
using log::DocumentsFolder;
using log::JournalNoticeText;
using log::LogRowOf;
using log::SaveProblemText;
using log::SaveResult;
using log::WorkbookLog;
using protocol::Reading;

namespace {

std::time_t Seconds(const Clock& clock) {
    return static_cast<std::time_t>(clock.NowMs() / 1000);
}

} // namespace

Recorder::Recorder(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

Recorder::~Recorder() = default;

void Recorder::Reset() {
    SetState(RecordState::Off);
}

void Recorder::Click() {
    switch (state_) {
    case RecordState::Filling:
    case RecordState::SavePending:
        SaveLog();
        return;
    case RecordState::Off:
    case RecordState::Parked:
        BeginLog();
        return;
    }
}

void Recorder::Park() {
    if (state_ != RecordState::Off) {
        SetState(RecordState::Parked);
    }
}

bool Recorder::BeginLog(const std::string& fileName) {
    if (!fileName.empty() && !WorkbookLog::IsPlainName(fileName)) {
        return false;
    }
    SetState(RecordState::Filling);
    SetButtonEnabled(false);
    // A log still open (the port-closed click leaves one) is saved, not dropped.
    if (const std::optional<SaveResult> previous = TheLog().BeginLog(Seconds(clock_), fileName)) {
        ReportSave(*previous);
    }
    saveFailed_ = false;
    ReportJournal();
    BeginDataFile();
    return true;
}

void Recorder::BeginDataFile() {
    data_.reset();
    dataFailing_ = false;
    // Beside the workbook's rows: where the journal went (the fallback folder when the log folder refused it).
    const std::string journal = log_->JournalPath();
    const std::string folder =
        journal.empty() ? log_->AppFolder() : std::filesystem::path(journal).parent_path().string();
    const std::string path = log::DataFilePath(folder, log_->LogFileName());
    std::string error;
    data_ = log::DataFile::Create(path, clock_.NowMs(), true, error);
    if (!data_) {
        Report(log::DataFileProblemText(path, error));
    }
}

std::optional<SaveResult> Recorder::SaveLog() {
    std::optional<SaveResult> result;
    if (log_ && log_->IsOpen()) {
        result = log_->SaveLog();
        ReportSave(*result);
    }
    if (data_ && !data_->ok()) {
        Report(log::DataFileRowsLostText(data_->path())); // the disk never took them
    }
    data_.reset(); // closed and kept: it is the data, not a journal
    SetState(RecordState::Off);
    return result;
}

void Recorder::Resume() {
    if (LogActive() && log_ && log_->IsOpen()) {
        SetState(RecordState::Filling);
        SetButtonEnabled(false);
    }
}

void Recorder::Append(const Reading& reading, const protocol::Measurement& measurement,
                      protocol::MeasurementEvents events) {
    if (state_ != RecordState::Filling || !log_ || !log_->IsOpen()) {
        return;
    }
    if (const std::optional<SaveResult> rolledOver = log_->AppendLogRow(LogRowOf(reading), Seconds(clock_))) {
        ReportSave(*rolledOver);
    }
    ReportJournal();
    if (data_) {
        const std::string event = nextEvent_.empty() ? protocol::PrimaryEventWord(events) : nextEvent_;
        nextEvent_.clear();
        // Refused rows wait in memory and go with the next one; told when that begins and when it ends.
        const bool written = data_->Append(measurement, event);
        if (written == dataFailing_) {
            dataFailing_ = !written;
            Report(written ? log::DataFileWritesAgainText(data_->path())
                           : log::DataFileWritesFailingText(data_->path()));
        }
    }
}

void Recorder::ReportJournal() {
    // A journal that stopped or started taking rows again. Asked after every row, so the path is only fetched
    // (a copy) when there is something to tell.
    const log::JournalNotice notice = log_->TakeJournalNotice();
    if (notice != log::JournalNotice::None) {
        Report(JournalNoticeText(notice, log_->JournalPath()));
    }
}

void Recorder::AcquisitionStopped() {
    SetButtonEnabled(true);
    if (LogActive()) {
        SetState(RecordState::SavePending);
    }
}

std::string Recorder::SaveAtExit() {
    std::string problems;
    if (data_ && !data_->ok()) {
        problems = log::DataFileRowsLostText(data_->path()) + "\n";
    }
    data_.reset();
    if (LogActive() && log_ && log_->IsOpen()) {
        problems += SaveProblemText(log_->SaveLog());
    }
    return problems;
}

void Recorder::SetState(RecordState state) {
    if (state_ == state) {
        return;
    }
    state_ = state;
    emit stateChanged(state);
}

void Recorder::SetButtonEnabled(bool enabled) {
    if (buttonEnabled_ == enabled) {
        return;
    }
    buttonEnabled_ = enabled;
    emit buttonEnabledChanged(enabled);
}

void Recorder::ReportSave(const SaveResult& result) {
    saveFailed_ = saveFailed_ || result.status == log::SaveStatus::Failed;
    if (!result.path.empty()) {
        emit saved(QString::fromStdString(result.path));
    }
    Report(SaveProblemText(result));
}

void Recorder::Report(const std::string& text) {
    if (!text.empty()) {
        emit problem(QString::fromStdString(text));
    }
}

WorkbookLog& Recorder::TheLog() {
    if (!log_) {
        const std::string folder =
            folder_.isEmpty() ? ChooseAppFolder(QCoreApplication::applicationDirPath().toStdString(), DocumentsFolder())
                              : folder_.toStdString();
        log_ = std::make_unique<WorkbookLog>(folder);
    }
    return *log_;
}

} // namespace loadpanel::session

// Its own meta-object code here, not in the library's shared one, so that a program using another class of the
// library links none of this one.
#include "moc_recorder.cpp"
