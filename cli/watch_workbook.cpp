#include "watch_workbook.h"

#include "log_messages.h"
#include "reading_row.h"
#include "workbook_log.h"

namespace loadpanel::cli {

namespace {

class LogWorkbook : public WatchWorkbook {
public:
    LogWorkbook(const std::string& folder, const std::string& name, std::time_t now) : log_(folder) {
        log_.BeginLog(now, name);
    }
    std::string LogPath() const override { return log_.LogPath(); }
    std::string JournalPath() const override { return log_.JournalPath(); }
    std::optional<log::SaveResult> Append(const protocol::Reading& reading, std::time_t now) override {
        return log_.AppendLogRow(log::LogRowOf(reading), now);
    }
    std::string TakeJournalNotice() override {
        return log::JournalNoticeText(log_.TakeJournalNotice(), log_.JournalPath());
    }
    log::SaveResult Save() override { return log_.SaveLog(); }

private:
    log::WorkbookLog log_;
};

} // namespace

std::unique_ptr<WatchWorkbook> OpenWatchWorkbook(const std::string& folder, const std::string& name, std::time_t now) {
    return std::make_unique<LogWorkbook>(folder, name, now);
}

} // namespace loadpanel::cli
