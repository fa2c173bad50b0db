// Feeds arbitrary bytes to the journal decoder and, through a real file, to start-up recovery: every record
// comes back as UTF-8, an undamaged journal round-trips exactly, and recovery of the bytes behind a journal's
// header makes a workbook that reads back with one row per record that holds anything, keeping the journal
// whenever something was repaired.
#include "csv_record.h"
#include "fuzz_scratch.h"
#include "journal_recovery.h"
#include "log_format.h"
#include "workbook_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace loadpanel::log;

namespace {

void RemoveIfThere(const std::string& path) {
    std::remove(path.c_str());
}

bool IsUtf8WithoutNul(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c == 0 ? 0 : c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<JournalRecord> records = DecodeJournal(text);
    bool repaired = false;
    for (const JournalRecord& record : records) {
        Require(!record.fields.empty());
        for (const std::string& field : record.fields) {
            Require(IsUtf8WithoutNul(field));
        }
        repaired = repaired || record.repaired;
    }
    if (!repaired) {
        // What the writer makes of the records decodes to them again. A journal begins with its byte order
        // mark, so a first field that itself begins with one keeps it.
        std::string again = "\xEF\xBB\xBF";
        for (const JournalRecord& record : records) {
            AppendCsvRecord(again, std::vector<std::string_view>(record.fields.begin(), record.fields.end()));
        }
        const std::vector<JournalRecord> twice = DecodeJournal(again);
        Require(twice.size() == records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            Require(twice[i].fields == records[i].fields && !twice[i].repaired);
        }
    }

    // Recovery takes a file only when it begins as a journal does, with the log's header: the bytes go after it.
    std::string journal = "\xEF\xBB\xBF";
    AppendCsvRecord(journal, std::vector<std::string_view>(LogHeader().begin(), LogHeader().end()));
    journal.append(text);
    const std::vector<JournalRecord> journalRecords = DecodeJournal(journal);
    long journalRows = 0;
    bool journalRepaired = false;
    for (const JournalRecord& record : journalRecords) {
        bool any = false;
        for (const std::string& field : record.fields) {
            any = any || !field.empty();
        }
        journalRows += any ? 1 : 0;
        journalRepaired = journalRepaired || record.repaired;
    }

    const std::string& folder = ScratchFolder("fuzz_journal");
    const std::string stem = folder + "/2026-01-05_09时07分03秒";
    RemoveIfThere(stem + ".xlsx");
    RemoveIfThere(stem + ".kept.csv");
    std::FILE* file = std::fopen((stem + ".csv").c_str(), "wb");
    Require(file != nullptr);
    Require(std::fwrite(journal.data(), 1, journal.size(), file) == journal.size());
    Require(std::fclose(file) == 0);

    const std::vector<RecoveredJournal> recovered = RecoverJournals({folder});
    Require(access((stem + ".csv").c_str(), F_OK) != 0); // removed or kept under another name, never left to recur
    Require(recovered.size() == 1 && recovered[0].error.empty() && recovered[0].workbooks.size() == 1);
    Require(CountWorkbookRows(stem + ".xlsx") == journalRows);
    Require(recovered[0].rows == journalRecords.size());
    Require((recovered[0].altered > 0) == !recovered[0].keptAs.empty());
    Require(!journalRepaired || recovered[0].altered > 0);
    return 0;
}
