#pragma once

#include "clock.h"
#include "measurement.h"
#include "reply.h"
#include "save_result.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace loadpanel::log {
struct SaveResult;
class DataFile;
class WorkbookLog;
} // namespace loadpanel::log

namespace loadpanel::session {

// The record button's one state. A log is active in every state but Off.
enum class RecordState {
    Off,         // "记 录": no log
    Filling,     // "记录中": a row for every decoded read-block reply
    SavePending, // "保 存": acquisition stopped while a log is active; the next record click saves it
    Parked,      // "记 录" with a log still active: a record click found the port closed
};

// The measurement log behind the record button: its state, the workbook and the button's enabled state. Beside
// the workbook the log keeps its numeric data file, <first workbook's name>.data.csv, from the log's begin to its
// save, through the workbook rollover.
class Recorder : public QObject {
    Q_OBJECT

public:
    explicit Recorder(Clock& clock, QObject* parent = nullptr);
    ~Recorder() override;

    // Where workbooks go; empty: the program's folder, or the documents folder when that cannot be written.
    void SetFolder(const QString& folder) { folder_ = folder; }
    // Start-up: no log.
    void Reset();

    RecordState State() const { return state_; }
    bool LogActive() const { return state_ != RecordState::Off; }
    bool ButtonEnabled() const { return buttonEnabled_; }

    // A record click with the port open: saves a log being filled or offered for saving, else begins one.
    void Click();
    // A record click with the port closed: the caption goes back to "记 录"; an active log stays active.
    void Park();
    // Begins a log named after now (or fileName, a plain name without folder or extension); a log still open is
    // saved first. False when fileName is not a plain name; nothing changes then.
    bool BeginLog(const std::string& fileName = {});
    // Saves the active log, if any; no log afterwards. The workbook's save, when one was open.
    std::optional<log::SaveResult> SaveLog();
    // A log left open (the port closed under it) is filled again.
    void Resume();
    // Appends a row while filling: the workbook's from the reading's texts, the data file's from its numbers,
    // with the events since the reading before.
    void Append(const protocol::Reading& reading, const protocol::Measurement& measurement,
                protocol::MeasurementEvents events);
    // The data file's next row carries `word` ("test_start", "test_stop") instead of the reading's own event.
    void MarkNextRow(std::string word) { nextEvent_ = std::move(word); }
    // The steps after acquisition is stopped from its button.
    void AcquisitionStopped();
    // The save at exit; returns what went wrong ("" when nothing did), for standard error.
    std::string SaveAtExit();

    const log::WorkbookLog* Log() const { return log_.get(); } // null until the first log is begun
    const log::DataFile* Data() const { return data_.get(); }  // null when no log is active, or it was refused
    // A workbook of the log begun last (a rollover's or the last) was saved nowhere.
    bool SaveFailed() const { return saveFailed_; }

signals:
    void stateChanged(loadpanel::session::RecordState state);
    void buttonEnabledChanged(bool enabled);
    // A save that went elsewhere or failed, or a journal that stopped or started taking rows again; the text
    // names where the rows are.
    void problem(const QString& text);
    // A workbook written, in the log folder or the fallback one; before any problem with it is told.
    void saved(const QString& workbookPath);

private:
    void SetState(RecordState state);
    void SetButtonEnabled(bool enabled);
    void Report(const std::string& problem);
    void ReportSave(const log::SaveResult& result);
    void ReportJournal();
    void BeginDataFile();
    log::WorkbookLog& TheLog();

    Clock& clock_;
    QString folder_;
    RecordState state_ = RecordState::Off;
    bool buttonEnabled_ = true;
    std::unique_ptr<log::WorkbookLog> log_; // made on the first log, in the folder
    std::unique_ptr<log::DataFile> data_;   // the active log's data file
    bool dataFailing_ = false;              // its rows wait in memory since a refused write
    std::string nextEvent_;
    bool saveFailed_ = false;
};

} // namespace loadpanel::session
