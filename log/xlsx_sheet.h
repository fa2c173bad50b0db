#pragma once
// One libxlsxwriter workbook with one worksheet, written row by row in constant-memory mode.

#include <memory>
#include <string>

struct lxw_workbook;
struct lxw_worksheet;

namespace loadpanel::log {

// Excel's limits: a cell holds at most this many characters, a sheet this many rows.
inline constexpr std::size_t kCellCharacterLimit = 32767;
inline constexpr long kSheetRowLimit = 1048576;

class XlsxSheet {
public:
    // Nothing is written to `path` before Close. In constant-memory mode the rows wait in an unlinked temp file
    // in `tmpFolder` (nothing is left behind after a crash). Returns nullptr when that file cannot be made.
    static std::unique_ptr<XlsxSheet> Create(const std::string& path, const std::string& tmpFolder);
    ~XlsxSheet();
    XlsxSheet(const XlsxSheet&) = delete;
    XlsxSheet& operator=(const XlsxSheet&) = delete;

    // Rows and columns count from 1, as in the workbook. Rows must come in order.
    void WriteNumber(int row, int column, double value);
    // False when the text did not fit a cell whole and was cut to its first kCellCharacterLimit characters.
    bool WriteString(int row, int column, const std::string& text);

    // The rows that hold a cell, which the finished file must show as many <row> elements of.
    long RowsWritten() const { return rowsWritten_; }

    // Writes the file; returns an empty text on success, else the reason. The sheet is spent either way.
    std::string Close();

private:
    XlsxSheet(lxw_workbook* workbook, lxw_worksheet* worksheet);
    void CountRow(int row);

    lxw_workbook* workbook_;
    lxw_worksheet* worksheet_;
    long rowsWritten_ = 0;
    int lastRow_ = 0;
};

} // namespace loadpanel::log
