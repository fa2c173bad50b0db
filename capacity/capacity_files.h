#pragma once
// Where a test's files go: beside its workbook, named after the log ("<log>.data.csv" is the data file's).

#include <string>

namespace loadpanel::capacity {

struct CapacityFiles {
    std::string settings; // <log>.test.json, written at the start
    std::string summary;  // <log>.summary.json
    std::string html;     // <log>.report.html
    std::string pdf;      // <log>.report.pdf
};

// `logFileName` is the log's name without folder or extension.
CapacityFiles CapacityFilesFor(const std::string& folder, const std::string& logFileName);

// The settings file's suffix, for finding a test a crash left without its summary.
constexpr const char* kSettingsSuffix = ".test.json";
// The summary's, for finding a report to write again.
constexpr const char* kSummarySuffix = ".summary.json";

// The label as part of a file name: path separators, control characters and the characters Windows refuses
// become "_", spaces too; a leading dot goes; at most 40 bytes, cut at a character boundary.
std::string LabelForFileName(const std::string& label);

} // namespace loadpanel::capacity
