// The read-back check: it counts the rows of a whole workbook exactly, and refuses anything less than whole.

#include "log_test_support.h"
#include "workbook_check.h"
#include "xlsx_sheet.h"

#include <functional>
#include <gtest/gtest.h>

using namespace loadpanel::log;

namespace {

// A workbook of `rows` rows of ten cells, its temp files in `tmp`; long enough rows put tags across the
// reader's 64 KB chunks.
void WriteWorkbook(const std::string& path, int rows, const std::string& tmp) {
    std::unique_ptr<XlsxSheet> sheet = XlsxSheet::Create(path, tmp);
    ASSERT_TRUE(sheet);
    for (int row = 1; row <= rows; ++row) {
        sheet->WriteNumber(row, 1, row);
        for (int column = 2; column <= 10; ++column) {
            sheet->WriteString(row, column, "12.345V " + std::to_string(row * column));
        }
    }
    ASSERT_EQ(sheet->Close(), "");
}

struct CheckCase {
    const char* name;
    std::function<void(const std::string& good, const std::string& checked)> spoil; // writes `checked`
    long rows;
};

void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.name;
}

class WorkbookCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(WorkbookCheck, CountsTheRowsOfAWholeWorkbookAndRefusesAnyOther) {
    TempFolder folder;
    WriteWorkbook(folder / "good.xlsx", 5000, folder.path());
    ASSERT_FALSE(HasFatalFailure());
    GetParam().spoil(folder / "good.xlsx", folder / "checked.xlsx");
    EXPECT_EQ(CountWorkbookRows(folder / "checked.xlsx"), GetParam().rows);
}

void Copy(const std::string& from, const std::string& to) {
    WriteWholeFile(to, ReadWholeFile(from));
}

INSTANTIATE_TEST_SUITE_P(
    Files, WorkbookCheck,
    testing::Values(CheckCase{"Whole", Copy, 5000},
                    CheckCase{"CutShort",
                              [](const std::string& good, const std::string& to) {
                                  const std::string bytes = ReadWholeFile(good);
                                  WriteWholeFile(to, bytes.substr(0, bytes.size() - 200));
                              },
                              -1},
                    CheckCase{"OneByteChanged",
                              [](const std::string& good, const std::string& to) {
                                  std::string bytes = ReadWholeFile(good);
                                  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x40);
                                  WriteWholeFile(to, bytes);
                              },
                              -1},
                    CheckCase{"NotAZip", [](const std::string&, const std::string& to) { WriteWholeFile(to, "rows"); },
                              -1},
                    CheckCase{"Missing", [](const std::string&, const std::string&) {}, -1}),
    [](const testing::TestParamInfo<CheckCase>& tested) { return std::string(tested.param.name); });

// What libxlsxwriter makes when its temp folder is full: it reports success, and every part is empty.
TEST(WorkbookCheckOnAFullDisk, RefusesTheWorkbookAFullTempFolderMakes) {
    SmallDisk tmp("256k");
    SKIP_WITHOUT(tmp);
    tmp.Fill();
    TempFolder folder;
    WriteWorkbook(folder / "empty-parts.xlsx", 100, tmp.path());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(FileExists(folder / "empty-parts.xlsx")) << "libxlsxwriter said it wrote it";
    EXPECT_EQ(CountWorkbookRows(folder / "empty-parts.xlsx"), -1);
}

} // namespace
