#pragma once
// The log side of a capacity test's module, the same wherever its readings come from: the test's workbook and
// data file through a session::Recorder, the problems a save tells, and the folder the test's files go to.

#include "capacity_module.h"
#include "recorder.h"

#include <QStringList>

#include <functional>
#include <string>

namespace loadpanel::runcontrol {

class RecordedCapacityModule : public CapacityModule {
    Q_OBJECT

public:
    // `separator` joins what one save tells, in the front end's language; `folderWithoutLog` is where the files
    // go before any log was begun.
    RecordedCapacityModule(QString separator, std::function<std::string()> folderWithoutLog, QObject* parent = nullptr);

    QString SaveLog() override;
    std::string LogFolder() const override;
    void MarkNextReading(const char* word) override { recorder_->MarkNextRow(word); }

protected:
    // The recorder the readings are logged by; given once, before any other call.
    void AttachRecorder(session::Recorder& recorder);
    // Begins the recorder's log under `fileName`; false when it is not a plain name. What the recorder tells
    // is collected from here on.
    bool BeginRecorderLog(const std::string& fileName);
    const QStringList& LogProblems() const { return logProblems_; }
    const session::Recorder& LogRecorder() const { return *recorder_; }

private:
    QString separator_;
    std::function<std::string()> folderWithoutLog_;
    session::Recorder* recorder_ = nullptr;
    QStringList logProblems_;
};

} // namespace loadpanel::runcontrol
