/*
 * Checks how com.txt is read and written: two lines, port number first and baud rate second, with
 * 1 and 9600 used for lines that are not there. Tests that touch the disk get a fresh folder
 * before the body and lose it afterwards, and use byte-exact helpers to place and inspect the
 * file. Tables cover odd contents, size limits, and pipes or links in the file's place, where a
 * read must come back promptly. The parser that turns the port line into a number has a table of
 * its own.
 */
#include "settings_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace loadpanel::app {

namespace {

// A fresh folder per test, so parallel runs never share a com.txt.
class SettingsFolder : public ::testing::Test {
protected:
    // mkdtemp replaces the X's in place, so it needs a writable string, and folder_ can be set
    // only after it has succeeded. A failure here skips the test body.
    void SetUp() override {
        std::string pattern = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/comtxtXXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    // rmdir removes only an empty folder, so the two names the tests use are deleted first; a test
    // that creates another file has to add it here. Removing com.txt when it is a link removes the
    // link, not what it points to.
    void TearDown() override {
        std::remove(Path().c_str());
        std::remove((folder_ + "/target").c_str());
        rmdir(folder_.c_str());
    }
    // Built from folder_, so it is of use only after SetUp.
    std::string Path() const { return folder_ + "/com.txt"; }
    // Binary mode keeps CR LF and NUL bytes as given. Old contents are dropped, and the stream is
    // closed on return, so a read that follows sees all the bytes.
    void Put(const std::string& bytes) const {
        std::ofstream out(Path(), std::ios::binary);
        out << bytes;
    }
    // Opens through a link, so for a linked com.txt this gives the target's bytes. It reads to the
    // end of the file and must not be used on a FIFO or /dev/zero.
    std::string Contents() const {
        std::ifstream in(Path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string folder_;
};

// The texts are std::string and not char pointers, because some rows hold NUL bytes.
struct ReadCase {
    const char* name;
    std::string bytes;
    std::string portLine;
    std::string baudLine;
    int portNumber;
};

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadSettings : public SettingsFolder, public ::testing::WithParamInterface<ReadCase> {};

// Checks the raw lines as well as the number taken from the port line: "3abc" must be kept as it
// is and still count as 3.
TEST_P(ReadSettings, GivesTheLinesOrTheirDefaults) {
    const ReadCase& c = GetParam();
    Put(c.bytes);
    const SettingsLines lines = ReadSettingsFile(Path());
    EXPECT_EQ(lines.portLine, c.portLine);
    EXPECT_EQ(lines.baudLine, c.baudLine);
    EXPECT_EQ(LeadingNumber(lines.portLine), c.portNumber);
}

// 1 << 20 is 1,048,576 bytes with no line end, far beyond both reading limits.
const std::string kLongLine(1 << 20, 'x');

// A default replaces a line that is not there, not an empty one: "5\r\n" gives baud 9600, but
// "\r\n\r\n" gives two empty lines. NUL rows pass a length (10 bytes for "6\0x\r\n96\0\r\n"), or
// the string would end at the first NUL. In the last row 1 + (limit - 10) + 2 + 5 + 2 bytes come
// to exactly kSettingsFileLimit, so the baud line just fits, while the port line is cut to
// kSettingsLineLimit.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadSettings,
    ::testing::Values(
        ReadCase{"Com3At19200", "3\r\n19200\r\n", "3", "19200", 3},
        ReadCase{"ZeroMeansNoSelection", "0\r\n9600\r\n", "0", "9600", 0},
        ReadCase{"NotANumber", "abc\r\n4800\r\n", "abc", "4800", 0},
        ReadCase{"DigitsThenText", "3abc\r\n57600\r\n", "3abc", "57600", 3},
        ReadCase{"LfLineEnds", "4\n38400\n", "4", "38400", 4},
        ReadCase{"NoFinalLineEnd", "2\r\n115200", "2", "115200", 2},
        ReadCase{"OnlyTwoLinesRead", "2\r\n38400\r\n7\r\n4800\r\n", "2", "38400", 2},
        ReadCase{"OneLineWithEnd", "5\r\n", "5", "9600", 5}, ReadCase{"OneLineWithoutEnd", "5", "5", "9600", 5},
        ReadCase{"Empty", "", "1", "9600", 1}, ReadCase{"EmptyLinesAreKept", "\r\n\r\n", "", "", 0},
        ReadCase{"NonUtf8BytesKept", "\xff\xfe\r\n\xc3\x28\x80\r\n", "\xff\xfe", "\xc3\x28\x80", 0},
        ReadCase{"NulBytesKept", std::string("6\0x\r\n96\0\r\n", 10), std::string("6\0x", 3), std::string("96\0", 3),
                 6},
        ReadCase{"MegabyteWithoutLineEnd", kLongLine, std::string(kSettingsLineLimit, 'x'), "9600", 0},
        ReadCase{"MegabyteSecondLine", "7\r\n" + kLongLine + "\r\n", "7", std::string(kSettingsLineLimit, 'x'), 7},
        // Only the first 64 KB are read; the baud line lies beyond them.
        ReadCase{"MegabyteFirstLineThenBaud", "8" + kLongLine + "\r\n19200\r\n",
                 "8" + std::string(kSettingsLineLimit - 1, 'x'), "9600", 8},
        ReadCase{"BaudLineWithinTheFirst64KB", "8" + std::string(kSettingsFileLimit - 10, 'x') + "\r\n19200\r\n",
                 "8" + std::string(kSettingsLineLimit - 1, 'x'), "19200", 8}),
    [](const ::testing::TestParamInfo<ReadCase>& row) { return std::string(row.param.name); });

// A file that does not exist reads like an empty one, without an error to handle.
TEST_F(SettingsFolder, MissingFileGivesCom1At9600) {
    const SettingsLines lines = ReadSettingsFile(Path());
    EXPECT_EQ(lines.portLine, "1");
    EXPECT_EQ(lines.baudLine, "9600");
}

struct WriteCase {
    const char* name;
    int portNumber;
    std::string baudText;
    std::string bytes;
};
// ctest names a case by what this prints, so it prints the case's name rather than its bytes.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteSettings : public SettingsFolder, public ::testing::WithParamInterface<WriteCase> {};

// The old contents are longer than any expected result, so a write that did not cut the file would
// leave a tail and fail the comparison.
TEST_P(WriteSettings, ReplacesTheFileWithTwoCrLfLines) {
    const WriteCase& c = GetParam();
    Put("a much longer file that must not survive\r\nsecond\r\nthird\r\n");
    std::string error;
    ASSERT_TRUE(WriteSettingsFile(c.portNumber, c.baudText, &error, Path())) << error;
    EXPECT_EQ(Contents(), c.bytes);
}

// The result must stay two lines whatever the baud text holds: "48\r\n00" loses its line break and
// is written as 4800. Other bytes, valid UTF-8 or not, pass through unchanged.
INSTANTIATE_TEST_SUITE_P(Files, WriteSettings,
                         ::testing::Values(WriteCase{"Com3At19200", 3, "19200", "3\r\n19200\r\n"},
                                           WriteCase{"NoSelectionWritesZero", 0, "9600", "0\r\n9600\r\n"},
                                           WriteCase{"EmptyBaud", 9, "", "9\r\n\r\n"},
                                           WriteCase{"LineBreaksDropped", 2, "48\r\n00", "2\r\n4800\r\n"},
                                           WriteCase{"BytesKept", 1, "\xff\xc3", "1\r\n\xff\xc3\r\n"}),
                         [](const ::testing::TestParamInfo<WriteCase>& row) { return std::string(row.param.name); });

TEST_F(SettingsFolder, WrittenFileReadsBack) {
    // Also shows that a caller who does not want the reason may pass a null pointer.
    ASSERT_TRUE(WriteSettingsFile(4, "57600", nullptr, Path()));
    const SettingsLines lines = ReadSettingsFile(Path());
    EXPECT_EQ(lines.portLine, "4");
    EXPECT_EQ(lines.baudLine, "57600");
}

TEST_F(SettingsFolder, UnwritablePlaceReportsWhy) {
    std::string error;
    // The folders on the way do not exist, and writing must fail with a reason instead of creating
    // them.
    EXPECT_FALSE(WriteSettingsFile(1, "9600", &error, folder_ + "/no/such/folder/com.txt"));
    EXPECT_FALSE(error.empty());
}

// Something other than a plain file where com.txt should be; `folder` is the test's folder.
struct SpecialCase {
    const char* name;
    // A function, because the folder's name is not known until SetUp has run, long after the table
    // is written down.
    std::function<void(const std::string& folder)> make;
    bool readsTarget; // a link to a regular file: its lines are read and it is written
};

void PrintTo(const SpecialCase& c, std::ostream* out) {
    *out << c.name;
}

// A relative target is resolved from the link's own folder, so "target" means the file beside
// com.txt. A failed ASSERT leaves only this function, not the test that called it.
void Link(const std::string& target, const std::string& folder) {
    ASSERT_EQ(symlink(target.c_str(), (folder + "/com.txt").c_str()), 0);
}

class SpecialSettingsFile : public SettingsFolder, public ::testing::WithParamInterface<SpecialCase> {
protected:
    // On a thread of its own, so a read that blocks or spins fails the test instead of hanging it.
    std::optional<SettingsLines> ReadWithinSeconds(int seconds) {
        // The thread may outlive this call, so it shares ownership of the promise and takes its
        // own copy of the path. It is detached because joining a stuck reader would hang the test
        // after all.
        auto result = std::make_shared<std::promise<SettingsLines>>();
        std::future<SettingsLines> lines = result->get_future();
        std::thread([result, path = Path()] { result->set_value(ReadSettingsFile(path)); }).detach();
        if (lines.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready)
            return lines.get();
        // Free a reader stuck opening a FIFO; one spinning on a device stays behind until the process ends.
        const int writer = ::open(Path().c_str(), O_WRONLY | O_NONBLOCK);
        // With O_NONBLOCK, opening a FIFO for writing fails when nobody is reading it, so a
        // negative result is no error here. Closing the writer gives the freed reader its end of
        // file.
        if (writer >= 0)
            ::close(writer);
        return std::nullopt;
    }
};

// Makes the special file, reads it under a time limit, then tries to write it and compares what
// stands there before and after. Only the link to a regular file may be read and written.
TEST_P(SpecialSettingsFile, IsReadOnlyWhenRegularAndWrittenOnlyThen) {
    const SpecialCase& c = GetParam();
    c.make(folder_);
    const std::optional<SettingsLines> lines = ReadWithinSeconds(5);
    // Has to be an ASSERT, since the next lines use the value.
    ASSERT_TRUE(lines.has_value()) << "the start-up would hang";
    EXPECT_EQ(lines->portLine, c.readsTarget ? "3" : "1");
    EXPECT_EQ(lines->baudLine, c.readsTarget ? "19200" : "9600");

    // lstat describes the link itself, where stat would describe its target and miss a link
    // replaced by a plain file.
    struct stat before {};
    ASSERT_EQ(lstat(Path().c_str(), &before), 0);
    std::string error;
    EXPECT_EQ(WriteSettingsFile(4, "4800", &error, Path()), c.readsTarget) << error;
    EXPECT_EQ(error.empty(), c.readsTarget);
    struct stat after {};
    ASSERT_EQ(lstat(Path().c_str(), &after), 0);
    // st_mode holds the file type together with the permissions, so both have to survive the
    // attempt to write.
    EXPECT_EQ(after.st_mode, before.st_mode) << "the link or special file stays what it was";
    // Read back for the regular target alone: opening the FIFO would block, and /dev/zero has no
    // end.
    if (c.readsTarget) {
        EXPECT_EQ(Contents(), "4\r\n4800\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SpecialSettingsFile,
    ::testing::Values(SpecialCase{"Fifo",
                                  [](const std::string& folder) {
                                      ASSERT_EQ(mkfifo((folder + "/com.txt").c_str(), 0600), 0);
                                  },
                                  false},
                      SpecialCase{"LinkToDevZero", [](const std::string& folder) { Link("/dev/zero", folder); }, false},
                      SpecialCase{"LinkToDevNull", [](const std::string& folder) { Link("/dev/null", folder); }, false},
                      SpecialCase{"LinkToRegularFile",
                                  [](const std::string& folder) {
                                      // The temporary stream closes at the end of this statement,
                                      // so the target is complete before the link to it is made.
                                      std::ofstream(folder + "/target", std::ios::binary) << "3\r\n19200\r\n";
                                      Link("target", folder);
                                  },
                                  true}),
    [](const ::testing::TestParamInfo<SpecialCase>& row) { return std::string(row.param.name); });

// A text and the number its beginning stands for.
struct NumberCase {
    std::string text;
    int value;
};

// So the failing row names its text.
void PrintTo(const NumberCase& c, std::ostream* out) {
    *out << '"' << c.text << "\" -> " << c.value;
}

class LeadingNumberOf : public ::testing::TestWithParam<NumberCase> {};

TEST_P(LeadingNumberOf, ReadsLeadingDigits) {
    EXPECT_EQ(LeadingNumber(GetParam().text), GetParam().value);
}

// Blanks and one sign may come before the digits, and reading stops at the first other character:
// "3.7" gives 3, "- 5" gives 0. Numbers too big for an int are held at INT_MAX or INT_MIN instead
// of wrapping. A result of 0 can therefore mean "0" or no number at all.
INSTANTIATE_TEST_SUITE_P(Texts, LeadingNumberOf,
                         ::testing::Values(NumberCase{"3abc", 3}, NumberCase{"abc", 0}, NumberCase{"", 0},
                                           NumberCase{"  12", 12}, NumberCase{"\t7", 7}, NumberCase{"-1", -1},
                                           NumberCase{"+4", 4}, NumberCase{"3.7", 3}, NumberCase{"- 5", 0},
                                           NumberCase{"99999999999", INT_MAX}, NumberCase{"-99999999999", INT_MIN},
                                           NumberCase{"COM3", 0}, NumberCase{"  4 ", 4}, NumberCase{" -3", -3},
                                           NumberCase{"12x", 12}));

} // namespace

} // namespace loadpanel::app
