#pragma once
// Reads a workbook back through openpyxl (tests/log/dump_xlsx.py), so the checks do not trust our own writer.

#include <string>
#include <vector>

struct XlsxDump {
    std::vector<std::string> sheets;
    int maxRow = 0;
    // Cells as "n:<number>", "s:<text>" or "e:"; trailing empty cells as openpyxl reports them.
    std::vector<std::vector<std::string>> rows;
};

// Whole sheet, or only the first `head` and last `tail` rows. Fails the test (ADD_FAILURE) when the reader fails.
XlsxDump DumpXlsx(const std::string& path, int head = -1, int tail = 0);
