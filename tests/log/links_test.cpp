// Links in the log folder are never followed: the save writes only files it made itself, and recovery reads
// only journals it made itself, so neither can overwrite nor publish another file.

#include "journal_recovery.h"
#include "log_test_support.h"
#include "workbook_log.h"
#include "xlsx_dump.h"

#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace loadpanel::log;

namespace {

const std::string kPrivate = "序号,时间\r\nsecret,data\r\n";

struct LinkCase {
    const char* name;
    const char* planted;                                             // file name in the log folder
    std::function<int(const std::string&, const std::string&)> make; // (victim, planted path) -> 0 on success
    bool beforeTheLog;                                               // planted before BeginLog, else before the save
};

void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.name;
}

int SymbolicLink(const std::string& victim, const std::string& at) {
    return ::symlink(victim.c_str(), at.c_str());
}
int HardLink(const std::string& victim, const std::string& at) {
    return ::link(victim.c_str(), at.c_str());
}

class LinkInTheLogFolder : public testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override {
        UseUtc();
        WriteWholeFile(victim(), kPrivate);
    }
    std::string victim() const { return elsewhere_ / "private.csv"; }
    WorkbookLogOptions Options() const { return FallingBackTo(documents_); }
    TempFolder folder_;
    TempFolder documents_;
    TempFolder elsewhere_; // the same file system, so a hard link can be made
};

TEST_P(LinkInTheLogFolder, IsNeitherWrittenThroughNorRead) {
    const LinkCase& c = GetParam();
    const std::string planted = folder_ / c.planted;
    WorkbookLog log(folder_.path(), Options());
    if (c.beforeTheLog) {
        ASSERT_EQ(c.make(victim(), planted), 0);
    }
    log.BeginLog(kMonday);
    log.AppendLogRow(SampleRow(1), kMonday + 1);
    if (!c.beforeTheLog) {
        ASSERT_EQ(c.make(victim(), planted), 0);
    }
    const SaveResult saved = log.SaveLog();
    EXPECT_TRUE(saved.ok()) << saved.error;
    EXPECT_EQ(DumpXlsx(saved.path).maxRow, 2);
    EXPECT_TRUE(RecoverJournals({folder_.path()}).empty()) << "a link or a shared file is no journal of ours";
    EXPECT_EQ(ReadWholeFile(victim()), kPrivate) << "the file behind the link is untouched";
    EXPECT_EQ(ReadWholeFile(planted), kPrivate) << "and the link is left as it was";
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkInTheLogFolder,
    testing::Values(LinkCase{"PartFileIsASymbolicLink", "2026-01-05_09时07分03秒.xlsx.part", SymbolicLink, false},
                    LinkCase{"JournalNameIsASymbolicLink", "2026-01-05_09时07分03秒.csv", SymbolicLink, true},
                    LinkCase{"OrphanJournalIsASymbolicLink", "2026-01-05_10时00分00秒.csv", SymbolicLink, true},
                    LinkCase{"OrphanJournalIsAHardLink", "2026-01-05_10时00分00秒.csv", HardLink, true}),
    [](const testing::TestParamInfo<LinkCase>& tested) { return std::string(tested.param.name); });

} // namespace
