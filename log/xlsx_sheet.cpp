/*
 * Builds a one-sheet workbook through libxlsxwriter, cell by cell, and gives the outcome as a text
 * when it is closed. Create hands out an object only once both library handles exist. A null
 * workbook_ marks a spent sheet: Close sets it, and from then on the write methods and a second
 * Close throw, while the destructor has nothing to free.
 */
#include "xlsx_sheet.h"

#include "library_messages.h"

#include <stdexcept>
#include <xlsxwriter.h>

namespace loadpanel::log {

namespace {

// The first `count` characters of UTF-8 text.
std::string FirstCharacters(const std::string& text, std::size_t count) {
    // In UTF-8 a byte of the form 10xxxxxx continues a character, so only other bytes are counted
    // and the cut never splits one. With count 2, "aéb" (4 bytes) stops at the b, end = 3, and
    // gives "aé"; a shorter text comes back whole.
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size(); ++end) {
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && seen++ == count) {
            break;
        }
    }
    return text.substr(0, end);
}

} // namespace

std::unique_ptr<XlsxSheet> XlsxSheet::Create(const std::string& path, const std::string& tmpFolder) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    // libxlsxwriter copies the folder name; its field is just not const.
    std::string tmp = tmpFolder;
    options.tmpdir = tmp.empty() ? nullptr : tmp.data();
    LibraryMessages messages; // the caller tells a workbook not made in its own words
    lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
    if (workbook == nullptr) {
        return nullptr;
    }
    lxw_worksheet* worksheet = workbook_add_worksheet(workbook, nullptr);
    if (worksheet == nullptr) {
        // No XlsxSheet owns the workbook yet, so it has to be freed by hand here.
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

void XlsxSheet::CountRow(int row) {
    // Comparing with the last row is enough because rows come in order: cells in rows 2, 2, 3
    // count as two rows.
    if (row != lastRow_) {
        lastRow_ = row;
        ++rowsWritten_;
    }
}

void XlsxSheet::WriteNumber(int row, int column, double value) {
    if (workbook_ == nullptr) {
        throw std::logic_error("workbook already closed");
    }
    // The library counts from 0, so row 2, column 1 goes in as 1, 0. A refused number leaves the
    // row count alone.
    if (worksheet_write_number(worksheet_, static_cast<lxw_row_t>(row - 1), static_cast<lxw_col_t>(column - 1), value,
                               nullptr) == LXW_NO_ERROR) {
        CountRow(row);
    }
}

bool XlsxSheet::WriteString(int row, int column, const std::string& text) {
    if (workbook_ == nullptr) {
        throw std::logic_error("workbook already closed");
    }
    const auto r = static_cast<lxw_row_t>(row - 1);
    const auto c = static_cast<lxw_col_t>(column - 1);
    lxw_error error = worksheet_write_string(worksheet_, r, c, text.c_str(), nullptr);
    bool whole = true;
    // The library refuses an overlong text outright, so it is cut and written again; whole stays
    // false even when that succeeds.
    if (error == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED) {
        whole = false;
        error = worksheet_write_string(worksheet_, r, c, FirstCharacters(text, kCellCharacterLimit).c_str(), nullptr);
    }
    // An empty text makes no cell, and so no row.
    if (error == LXW_NO_ERROR && !text.empty()) {
        CountRow(row);
    }
    return whole && error == LXW_NO_ERROR;
}

std::string XlsxSheet::Close() {
    if (workbook_ == nullptr) {
        throw std::logic_error("workbook already closed");
    }
    LibraryMessages messages;
    const lxw_error error = workbook_close(workbook_);
    // workbook_close frees the workbook even when it fails, so the handle is dropped before the
    // error is looked at; the destructor would otherwise free it twice.
    workbook_ = nullptr;
    worksheet_ = nullptr;
    const std::string said = messages.Take();
    if (error == LXW_NO_ERROR) {
        return {};
    }
    return said.empty() ? std::string(lxw_strerror(error)) : std::string(lxw_strerror(error)) + " (" + said + ")";
}

} // namespace loadpanel::log
