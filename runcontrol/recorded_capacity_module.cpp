/*
 * Connects a capacity test to the recorder that writes its log. AttachRecorder must come first,
 * since the methods that reach the recorder use recorder_ without a check. Problems the recorder
 * signals gather in logProblems_, which a new log or a save empties first, and SaveLog returns
 * them as one text.
 */
#include "recorded_capacity_module.h"

#include "workbook_log.h"

#include <QFileInfo>

namespace loadpanel::runcontrol {

RecordedCapacityModule::RecordedCapacityModule(QString separator, std::function<std::string()> folderWithoutLog,
                                               QObject* parent)
    : CapacityModule(parent), separator_(std::move(separator)), folderWithoutLog_(std::move(folderWithoutLog)) {}

void RecordedCapacityModule::AttachRecorder(session::Recorder& recorder) {
    recorder_ = &recorder;
    connect(recorder_, &session::Recorder::problem, this, [this](const QString& text) { logProblems_ << text; });
}

bool RecordedCapacityModule::BeginRecorderLog(const std::string& fileName) {
    // Emptied before the call, so problems signalled while the log begins are kept.
    logProblems_.clear();
    return recorder_->BeginLog(fileName);
}

QString RecordedCapacityModule::SaveLog() {
    logProblems_.clear();
    recorder_->SaveLog();
    return logProblems_.join(separator_);
}

std::string RecordedCapacityModule::LogFolder() const {
    const log::WorkbookLog* log = recorder_->Log();
    return log != nullptr ? QFileInfo(QString::fromStdString(log->LogPath())).absolutePath().toStdString()
                          : folderWithoutLog_();
}

} // namespace loadpanel::runcontrol
