#pragma once

#include <string>

namespace loadpanel::sim {

// A pseudo-terminal pair: this side keeps the master, a serial program opens the terminal side.
// The terminal side is put in raw mode and kept open here as well, so the master never sees EIO or a
// hang-up when the peer closes it and opens it again later.
class PtyEndpoint {
public:
    PtyEndpoint() = default;
    ~PtyEndpoint();
    PtyEndpoint(const PtyEndpoint&) = delete;
    PtyEndpoint& operator=(const PtyEndpoint&) = delete;

    // Opens the pair; with a link path also puts a symbolic link there to the terminal side (an existing
    // symbolic link is replaced, any other file is left alone and counts as an error).
    bool Open(std::string* error, const std::string& linkPath = "");
    void Close(); // removes the link if it still points at this terminal

    bool IsOpen() const { return masterFd_ >= 0; }
    int MasterFd() const { return masterFd_; } // non-blocking
    const std::string& DevicePath() const { return devicePath_; }
    const std::string& LinkPath() const { return linkPath_; }

private:
    int masterFd_ = -1;
    int terminalFd_ = -1;
    std::string devicePath_;
    std::string linkPath_;
};

} // namespace loadpanel::sim
