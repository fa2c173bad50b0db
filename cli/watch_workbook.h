#pragma once
// The workbook a watch writes with --output NAME.xlsx. Behind an interface, so that the program that runs the other
// commands links no workbook library (see loadctl_main.h).

#include "reply.h"
#include "save_result.h"

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace loadpanel::cli {

class WatchWorkbook {
public:
    virtual ~WatchWorkbook() = default;
    virtual std::string LogPath() const = 0;
    // Empty when the journal beside the workbook could not be made.
    virtual std::string JournalPath() const = 0;
    // The reading as a row; a rollover's save when the workbook was full.
    virtual std::optional<log::SaveResult> Append(const protocol::Reading& reading, std::time_t now) = 0;
    // What the journal has to tell since the last call, or "".
    virtual std::string TakeJournalNotice() = 0;
    virtual log::SaveResult Save() = 0;
};

// Begins a workbook named `name` in `folder`.
using WorkbookOpener =
    std::function<std::unique_ptr<WatchWorkbook>(const std::string& folder, const std::string& name, std::time_t now)>;

// The workbook of the window's log.
std::unique_ptr<WatchWorkbook> OpenWatchWorkbook(const std::string& folder, const std::string& name, std::time_t now);

} // namespace loadpanel::cli
