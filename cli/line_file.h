#pragma once

#include <memory>
#include <string>

namespace loadpanel::cli {

// A file of lines that loadctl creates itself (never one that exists, never through a link), each line written
// in one write and synced, so a crash or a pulled plug loses at most the line being written.
class LineFile {
public:
    // nullptr with the reason in `error` when the file cannot be made.
    static std::unique_ptr<LineFile> Create(const std::string& path, std::string& error);
    ~LineFile();
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    // Appends text and a line end; false once the disk has refused a line.
    bool Append(const std::string& line);
    const std::string& Path() const { return path_; }

private:
    LineFile(std::string path, int fd);

    std::string path_;
    int fd_;
    bool ok_ = true;
};

} // namespace loadpanel::cli
