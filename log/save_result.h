#pragma once
// What became of a workbook when it was saved.

#include <cstddef>
#include <string>

namespace loadpanel::log {

enum class SaveStatus {
    Saved,           // in the log folder, read back whole; the journal is removed
    SavedToFallback, // the log folder refused it; written to the fallback folder and read back whole
    Failed,          // neither folder took it; the journal (if any) is kept
};

struct SaveResult {
    SaveStatus status = SaveStatus::Failed;
    std::string path;         // the workbook written (empty when Failed)
    std::string journalPath;  // the journal kept on disk (empty when removed or never written)
    std::string error;        // why the log folder refused it (empty when Saved)
    std::size_t rowsLost = 0; // Failed: readings that are in no file at all (the journal could not take them)

    bool ok() const { return status == SaveStatus::Saved; }
};

} // namespace loadpanel::log
