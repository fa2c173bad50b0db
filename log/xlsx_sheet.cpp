#include "xlsx_sheet.h"

#include <stdexcept>
#include <xlsxwriter.h>

namespace loadpanel::log {

std::unique_ptr<XlsxSheet> XlsxSheet::Create(const std::string& path, const std::string& tmpFolder) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    // libxlsxwriter copies the folder name; its field is just not const.
    std::string tmp = tmpFolder;
    options.tmpdir = tmp.empty() ? nullptr : tmp.data();
    lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
    if (workbook == nullptr) {
        return nullptr;
    }
    lxw_worksheet* worksheet = workbook_add_worksheet(workbook, nullptr);
    if (worksheet == nullptr) {
        lxw_workbook_free(workbook);
        return nullptr;
    }
    return std::unique_ptr<XlsxSheet>(new XlsxSheet(workbook, worksheet));
}

XlsxSheet::XlsxSheet(lxw_workbook* workbook, lxw_worksheet* worksheet) : workbook_(workbook), worksheet_(worksheet) {}

XlsxSheet::~XlsxSheet() {
    if (workbook_ != nullptr) {
        lxw_workbook_free(workbook_);
    }
}

void XlsxSheet::WriteNumber(int row, int column, double value) {
    if (workbook_ == nullptr) {
        throw std::logic_error("workbook already closed");
    }
    worksheet_write_number(worksheet_, static_cast<lxw_row_t>(row - 1), static_cast<lxw_col_t>(column - 1), value,
                           nullptr);
}

void XlsxSheet::WriteString(int row, int column, const std::string& text) {
    if (workbook_ == nullptr) {
        throw std::logic_error("workbook already closed");
    }
    worksheet_write_string(worksheet_, static_cast<lxw_row_t>(row - 1), static_cast<lxw_col_t>(column - 1),
                           text.c_str(), nullptr);
}

std::string XlsxSheet::Close() {
    if (workbook_ == nullptr) {
        throw std::logic_error("workbook already closed");
    }
    const lxw_error error = workbook_close(workbook_);
    workbook_ = nullptr;
    worksheet_ = nullptr;
    return error == LXW_NO_ERROR ? std::string() : std::string(lxw_strerror(error));
}

} // namespace loadpanel::log
