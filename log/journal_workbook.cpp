#include "journal_workbook.h"

#include "csv_record.h"
#include "fs_sync.h"
#include "log_format.h"
#include "xlsx_sheet.h"

#include <charconv>
#include <cstdio>

namespace loadpanel::log {

namespace {

// Column 1 of a data row is the running number; anything else stays the text it was.
void WriteFirstCell(XlsxSheet& sheet, int row, const std::string& text) {
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    if (row > 1 && error == std::errc() && next == end && !text.empty()) {
        sheet.WriteNumber(row, 1, static_cast<double>(value));
    } else {
        sheet.WriteString(row, 1, text);
    }
}

} // namespace

std::string PartPath(const std::string& path) {
    return path + ".part";
}

std::string WriteWorkbookFromJournal(std::string_view journalText, const std::string& path,
                                     const std::string& tmpFolder, bool syncToDisk) {
    const std::string part = PartPath(path);
    std::unique_ptr<XlsxSheet> sheet = XlsxSheet::Create(part, tmpFolder);
    if (!sheet) {
        return "cannot create the temporary row file";
    }
    int row = 1;
    for (const auto& record : DecodeCsvRecords(journalText)) {
        for (std::size_t column = 0; column < record.size() && column < kLogColumns; ++column) {
            if (column == 0) {
                WriteFirstCell(*sheet, row, record[column]);
            } else {
                sheet->WriteString(row, static_cast<int>(column) + 1, record[column]);
            }
        }
        ++row;
    }
    const std::string error = sheet->Close();
    if (!error.empty()) {
        std::remove(part.c_str());
        return error;
    }
    const std::string commitError = CommitFile(part, path, syncToDisk);
    if (!commitError.empty()) {
        std::remove(part.c_str());
    }
    return commitError;
}

} // namespace loadpanel::log
