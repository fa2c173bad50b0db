#pragma once
// Reading a finished workbook back before its journal goes: libxlsxwriter reports no write error on its temp
// files, so only the file itself tells whether every row made it.

#include <string>

namespace loadpanel::log {

// The number of rows in the workbook's one sheet (its <row> elements), counted with a byte search while the
// zip is read through. -1 when the file is not a whole workbook: not a zip, a part missing, empty or failing
// its CRC, or the sheet cut short.
long CountWorkbookRows(const std::string& path);

} // namespace loadpanel::log
