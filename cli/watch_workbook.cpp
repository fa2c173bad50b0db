/*
 * Keeps the log of a watch by driving a session::Recorder and telling the user which files it
 * writes. The constructor begins the log, Append passes each reading on, and Close saves the
 * workbook and names the files. The recorder can change the workbook's name at the beginning or
 * during an Append, so TellName compares it with the last one told after both.
 */
#include "watch_workbook.h"

#include "clock.h"
#include "data_file.h"
#include "recorder.h"
#include "workbook_log.h"

#include <filesystem>

namespace loadpanel::cli {

namespace {

class RecorderWorkbook : public WatchWorkbook {
public:
    RecorderWorkbook(const std::string& folder, const std::string& name, std::ostream& err)
        : err_(err), recorder_(session::SystemClock()), name_(name) {
        recorder_.SetFolder(QString::fromStdString(folder));
        // Connected before BeginLog, so that a problem raised while the log begins is printed too.
        // The recorder is a member, so the connection ends with this object.
        QObject::connect(&recorder_, &session::Recorder::problem,
                         [this](const QString& text) { err_ << "loadctl: " << text.toStdString() << "\n"; });
        recorder_.BeginLog(name_);
        const log::WorkbookLog* log = recorder_.Log();
        // Both the journal and the data file are needed; with either one missing the watch counts
        // as not begun.
        begun_ = !log->JournalPath().empty() && recorder_.Data() != nullptr;
        if (!begun_) {
            err_ << "loadctl: cannot write the journal and the data file of " << log->LogPath() << "\n";
            return;
        }
        TellName(true);
    }

    bool Begun() const override { return begun_; }

    void Append(const protocol::Reading& reading, const protocol::Measurement& measurement,
                const protocol::MeasurementEvents& events) override {
        recorder_.Append(reading, measurement, events);
        TellName(false);
    }

    bool Close(const std::function<void(const std::string&)>& say) override {
        if (!recorder_.LogActive()) {
            return true;
        }
        bool complete = true;
        // Taken before SaveLog, so that the check below does not depend on what the recorder still
        // holds afterwards.
        const std::string data = recorder_.Data() != nullptr ? recorder_.Data()->path() : std::string();
        const std::optional<log::SaveResult> saved = recorder_.SaveLog();
        // A failed save gets no "saved" line here; it reaches the caller through SaveFailed in the
        // result.
        if (saved && saved->status != log::SaveStatus::Failed) {
            say("saved " + saved->path);
        }
        // Looked up on disk because on Unix an open file can still be written after its name was
        // removed, without an error.
        if (!data.empty() && std::filesystem::exists(data)) {
            say("wrote " + data);
        } else if (!data.empty()) {
            err_ << "loadctl: " << data << " is gone: its folder was removed during the watch\n";
            complete = false;
        }
        return complete && !recorder_.SaveFailed();
    }

private:
    // A workbook whose name is not the one asked for (taken, or a rollover's) is always told, even when quiet:
    // a script looks for its files by the names it gave.
    void TellName(bool atBegin) {
        const log::WorkbookLog& log = *recorder_.Log();
        if (log.LogFileName() == name_) {
            return;
        }
        if (atBegin) {
            err_ << "loadctl: the name " << name_ << " is taken in " << log.AppFolder() << "; writing " << log.LogPath()
                 << " and " << log::DataFilePath(log.AppFolder(), log.LogFileName()) << " instead\n";
        } else {
            err_ << "loadctl: " << name_ << ".xlsx is full; the watch goes on in " << log.LogPath() << "\n";
        }
        // Set after the message, which needs the old name. Each change is thus told once, and
        // later calls return early.
        name_ = log.LogFileName();
    }

    std::ostream& err_;
    session::Recorder recorder_;
    std::string name_; // the workbook's name as last told: a rollover or a name taken changes it
    bool begun_ = false;
};

} // namespace

// Returns an object even when the log could not begin, so the caller has to ask Begun before the
// first Append.
std::unique_ptr<WatchWorkbook> OpenWatchWorkbook(const std::string& folder, const std::string& name,
                                                 std::ostream& err) {
    return std::make_unique<RecorderWorkbook>(folder, name, err);
}

} // namespace loadpanel::cli
