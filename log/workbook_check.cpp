#include "workbook_check.h"

#include <cstring>
#include <minizip/unzip.h>
#include <vector>

namespace loadpanel::log {

namespace {

constexpr const char* kSheetPart = "xl/worksheets/sheet1.xml";
constexpr char kRowTag[] = "<row ";
constexpr std::size_t kRowTagLength = sizeof kRowTag - 1;
constexpr char kSheetEnd[] = "</worksheet>";
constexpr std::size_t kSheetEndLength = sizeof kSheetEnd - 1;

// Reads the current part to its end; counts row tags when `rows` is given. False when the part is empty,
// unreadable or fails its CRC; `tail` gets its last bytes.
bool ReadPart(unzFile zip, std::vector<char>& buffer, long* rows, std::string& tail) {
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        return false;
    }
    // The buffer starts with the last bytes of the previous chunk, so a tag split between two reads is found.
    std::size_t carried = 0;
    std::size_t total = 0;
    bool ok = true;
    for (;;) {
        const int got =
            unzReadCurrentFile(zip, buffer.data() + carried, static_cast<unsigned>(buffer.size() - carried));
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<std::size_t>(got);
        const std::size_t filled = carried + static_cast<std::size_t>(got);
        if (rows != nullptr) {
            const char* at = buffer.data();
            const char* end = buffer.data() + filled;
            while (static_cast<std::size_t>(end - at) >= kRowTagLength) {
                at = static_cast<const char*>(
                    std::memchr(at, '<', static_cast<std::size_t>(end - at) - kRowTagLength + 1));
                if (at == nullptr) {
                    break;
                }
                if (std::memcmp(at, kRowTag, kRowTagLength) == 0) {
                    ++*rows;
                    at += kRowTagLength;
                } else {
                    ++at;
                }
            }
        }
        // Keep enough for a split tag (never a whole one, so nothing is counted twice) and for the sheet's end.
        const std::size_t keep = std::min(filled, kSheetEndLength);
        tail.assign(buffer.data() + filled - keep, keep);
        const std::size_t carry = std::min(filled, kRowTagLength - 1);
        std::memmove(buffer.data(), buffer.data() + filled - carry, carry);
        carried = carry;
    }
    const bool crcOk = unzCloseCurrentFile(zip) == UNZ_OK;
    return ok && crcOk && total > 0;
}

} // namespace

long CountWorkbookRows(const std::string& path) {
    unzFile zip = unzOpen64(path.c_str());
    if (zip == nullptr) {
        return -1;
    }
    std::vector<char> buffer(1 << 16);
    long rows = -1;
    bool whole = unzGoToFirstFile(zip) == UNZ_OK;
    while (whole) {
        char name[256];
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            whole = false;
            break;
        }
        const bool isSheet = std::strcmp(name, kSheetPart) == 0;
        long sheetRows = 0;
        std::string tail;
        if (!ReadPart(zip, buffer, isSheet ? &sheetRows : nullptr, tail)) {
            whole = false;
            break;
        }
        if (isSheet) {
            if (tail.size() < kSheetEndLength ||
                tail.compare(tail.size() - kSheetEndLength, kSheetEndLength, kSheetEnd) != 0) {
                whole = false;
                break;
            }
            rows = sheetRows;
        }
        const int next = unzGoToNextFile(zip);
        if (next == UNZ_END_OF_LIST_OF_FILE) {
            break;
        }
        whole = next == UNZ_OK;
    }
    unzClose(zip);
    return whole ? rows : -1;
}

} // namespace loadpanel::log
