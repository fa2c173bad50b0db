/*
 * Writes journal records as sheet rows into a staged workbook, which Finish then puts at its path.
 * Rows are numbered from 1 over the optional header and the records together, and rows that could
 * not be written exactly are counted on the way.
 */
#include "journal_workbook.h"

#include "staged_workbook.h"

#include <charconv>
#include <filesystem>

namespace loadpanel::log {

namespace {

constexpr std::size_t kSheetColumnLimit = 16384;

// Column 1 of a data row is the running number; anything else stays the text it was.
bool WriteFirstCell(XlsxSheet& sheet, int row, const std::string& text) {
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    // Row 1 holds the column titles and stays text. Below it "12" becomes a number, while "12a" or
    // an empty field stays as it is.
    if (row > 1 && error == std::errc() && next == end && !text.empty()) {
        sheet.WriteNumber(row, 1, static_cast<double>(value));
        return true;
    }
    return sheet.WriteString(row, 1, text);
}

// False when a cell had to be cut, or columns beyond the sheet's last were left out.
bool WriteRecord(XlsxSheet& sheet, int row, const JournalRecord& record) {
    bool whole = record.fields.size() <= kSheetColumnLimit;
    const std::size_t columns = std::min(record.fields.size(), kSheetColumnLimit);
    for (std::size_t column = 0; column < columns; ++column) {
        const std::string& text = record.fields[column];
        // The write stands before `&& whole` on purpose: the other way round, one cut cell would
        // stop the rest of the row from being written.
        whole = (column == 0 ? WriteFirstCell(sheet, row, text)
                             : sheet.WriteString(row, static_cast<int>(column) + 1, text)) &&
                whole;
    }
    // A repaired record counts as altered even if all its cells fitted.
    return whole && !record.repaired;
}

} // namespace

RebuiltWorkbook WriteWorkbookFromRecords(const JournalRecord* header, const JournalRecord* begin,
                                         const JournalRecord* end, const std::string& path, bool syncToDisk) {
    RebuiltWorkbook result;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // A path without a folder part is staged in the current folder.
    std::unique_ptr<StagedWorkbook> staged = StagedWorkbook::Create(folder.empty() ? "." : folder);
    if (!staged) {
        result.error = "cannot make the workbook's private folder or its row file";
        return result;
    }
    int row = 1;
    if (header != nullptr) {
        WriteRecord(staged->Sheet(), row++, *header); // counted where it first appears
    }
    for (const JournalRecord* record = begin; record != end; ++record) {
        if (!WriteRecord(staged->Sheet(), row++, *record)) {
            ++result.altered;
        }
    }
    result.error = staged->Finish(path, syncToDisk);
    return result;
}

std::string WriteWorkbookFromJournal(std::string_view journalText, const std::string& path, bool syncToDisk) {
    // With no separate header, the journal's own first record becomes row 1. The records must
    // outlive the call, which takes bare pointers into them.
    const std::vector<JournalRecord> records = DecodeJournal(journalText);
    return WriteWorkbookFromRecords(nullptr, records.data(), records.data() + records.size(), path, syncToDisk).error;
}

} // namespace loadpanel::log
