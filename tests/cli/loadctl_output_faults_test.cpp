// A watch whose files the disk refuses: nothing read goes missing unsaid, and such a watch is no success.
#include "loadctl_run.h"
#include "small_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

using namespace std::chrono_literals;

// HOME for the child programs, put back afterwards.
class HomeAt {
public:
    explicit HomeAt(const std::string& home) {
        if (const char* old = std::getenv("HOME")) {
            previous_ = old;
        }
        setenv("HOME", home.c_str(), 1);
    }
    ~HomeAt() {
        if (previous_) {
            setenv("HOME", previous_->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }

private:
    std::optional<std::string> previous_;
};

class OutputFault : public SimulatedBus {
protected:
    // Reads lines until `count` readings (table rows: time, address, current, voltage …) have come.
    static void ReadingsSeen(ChildProcess& watch, int count, std::string& seen) {
        for (int readings = 0; readings < count;) {
            const std::string line = watch.ReadLine(5s);
            ASSERT_FALSE(line.empty()) << seen;
            seen += line + "\n";
            readings += line.find(" V ") != std::string::npos ? 1 : 0;
        }
    }
};

TEST_F(OutputFault, AWorkbookNoFolderTakesIsStatusFiveNotSaved) {
    TempFolder folder;
    const std::string logFolder = folder.File("stick");
    std::filesystem::create_directory(logFolder);
    // The fallback, Documents under HOME, cannot be made either: HOME is a file.
    std::ofstream(folder.File("home")) << "not a folder";
    const HomeAt home(folder.File("home"));
    ChildProcess watch({LOADCTL_PROGRAM, "watch", "--port", server_.DevicePath(), "--interval", "0.2", "--count", "6",
                        "--output", logFolder + "/cell.xlsx"});
    std::string seen;
    ReadingsSeen(watch, 2, seen);
    std::filesystem::remove_all(logFolder); // the stick pulled out mid-watch
    EXPECT_EQ(watch.Wait(20s), 5);
    seen += watch.ReadAll(2s);
    EXPECT_EQ(seen.find("saved "), std::string::npos) << seen;
    EXPECT_NE(seen.find("loadctl: The record could not be saved!"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("[ERROR]"), std::string::npos) << "the workbook library's own line, raw: " << seen;
}

TEST_F(OutputFault, LinesTheDiskRefusesWaitAndGoInWhenItTakesThemAgain) {
    SmallDisk disk;
    SKIP_WITHOUT(disk);
    const std::string file = disk / "run.csv";
    disk.Fill(); // the file can still be made, but not one byte of it written
    ChildProcess watch({LOADCTL_PROGRAM, "watch", "--port", server_.DevicePath(), "--interval", "0.2", "--count", "8",
                        "--output", file});
    std::string seen;
    ReadingsSeen(watch, 3, seen);
    disk.Free();
    EXPECT_EQ(watch.Wait(20s), 0);
    seen += watch.ReadAll(2s);
    EXPECT_NE(seen.find("the disk refuses writes"), std::string::npos) << seen;
    EXPECT_NE(seen.find("writes work again"), std::string::npos) << seen;
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 8) << text; // the header and every reading
}

TEST_F(OutputFault, LinesTheDiskRefusesToTheEndAreStatusFive) {
    SmallDisk disk;
    SKIP_WITHOUT(disk);
    const std::string file = disk / "run.jsonl";
    disk.Fill();
    ChildProcess watch({LOADCTL_PROGRAM, "watch", "--port", server_.DevicePath(), "--interval", "0.2", "--count", "5",
                        "--output", file});
    EXPECT_EQ(watch.Wait(20s), 5);
    const std::string seen = watch.ReadAll(2s);
    EXPECT_NE(seen.find("5 lines could not be written to " + file), std::string::npos) << seen;
    EXPECT_EQ(seen.find("wrote " + file), std::string::npos) << seen;
}

} // namespace
