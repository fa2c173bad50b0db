#pragma once
// A real disk that says no, for the tests of whatever writes files.

#include <string>

// A small tmpfs of its own, to fill, free and make read-only: a real disk that says no. Mounting needs root
// (or CAP_SYS_ADMIN); without it `mounted()` is false and the test skips, saying why.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& size = "1m");
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    void Fill(); // writes a filler file until not one more byte fits
    void Free(); // removes it again
    bool SetReadOnly(bool readOnly);

private:
    std::string size_;
    std::string path_;
    std::string why_;
    bool mounted_ = false;
};

#define SKIP_WITHOUT(disk)                                                                                             \
    if (!(disk).mounted())                                                                                             \
    GTEST_SKIP() << "no tmpfs could be mounted here (" << (disk).why() << "); this test needs root or CAP_SYS_ADMIN"
