#pragma once
// One libxlsxwriter workbook with one worksheet, written row by row in constant-memory mode.

#include <memory>
#include <string>

struct lxw_workbook;
struct lxw_worksheet;

namespace loadpanel::log {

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
    void WriteString(int row, int column, const std::string& text);

    // Writes the file; returns an empty text on success, else the reason. The sheet is spent either way.
    std::string Close();

private:
    XlsxSheet(lxw_workbook* workbook, lxw_worksheet* worksheet);

    lxw_workbook* workbook_;
    lxw_worksheet* worksheet_;
};

} // namespace loadpanel::log
