// The loadsim program as its users run it.
#include "child_process.h"
#include "mbpoll_reading.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// Each parameter is the argument list without the program's path, which the test puts in front.
class BadArguments : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BadArguments, ExitWithStatusTwoAndAReason) {
    std::vector<std::string> command = {LOADSIM_PROGRAM};
    command.insert(command.end(), GetParam().begin(), GetParam().end());
    const ProgramResult result = RunProgram(command);
    EXPECT_EQ(result.exitStatus, 2) << result.output;
    // The colon and space tell the reason line from the usage text, which is looked for
    // separately.
    EXPECT_NE(result.output.find("loadsim: "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("usage: loadsim"), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Options, BadArguments,
                         testing::Values(std::vector<std::string>{"--bogus"}, std::vector<std::string>{"--slave", "0"},
                                         std::vector<std::string>{"--speed"},
                                         std::vector<std::string>{"--exception", "4"},
                                         std::vector<std::string>{"--baud", "fast"},
                                         std::vector<std::string>{"extra"}));

TEST(LoadsimProgram, HelpListsTheOptions) {
    const ProgramResult result = RunProgram({LOADSIM_PROGRAM, "--help"});
    EXPECT_EQ(result.exitStatus, 0);
    for (const char* option : {"--link", "--slave", "--baud", "--answer-delay", "--speed", "--no-reply",
                               "--reply-delay", "--reply-end", "--split", "--corrupt-crc", "--noise", "--exception"}) {
        EXPECT_NE(result.output.find(option), std::string::npos) << option;
    }
}

TEST(LoadsimProgram, WithoutALinkPrintsTheTerminal) {
    // Without --link the first line printed is the path of the pseudo-terminal itself.
    ChildProcess loadsim({LOADSIM_PROGRAM});
    const std::string path = loadsim.ReadLine(10s);
    EXPECT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    loadsim.Signal(SIGINT);
    // Wait gives -1 for a program killed by a signal, so a 0 shows that SIGINT led to an orderly
    // exit.
    EXPECT_EQ(loadsim.Wait(10s), 0);
}

TEST(LoadsimProgram, ServesMbpollOnItsLinkUntilTerminatedThenRemovesTheLink) {
    std::string folder = (std::filesystem::temp_directory_path() / "loadsim-link-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so the link's path can be built only
    // after this call.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::filesystem::path link = std::filesystem::path(folder) / "ttyLOAD";

    ChildProcess loadsim({LOADSIM_PROGRAM, "--link", link.string(), "--slave", "3"});
    // Reading this line also makes the test wait until the simulator has announced its link,
    // before anything opens it.
    ASSERT_EQ(loadsim.ReadLine(10s), link.string());
    EXPECT_TRUE(std::filesystem::is_symlink(link));

    const std::string mbpoll = FindOnPath("mbpoll");
    // Where mbpoll is not installed just the register check is left out; the link's creation and
    // removal are still tested.
    if (!mbpoll.empty()) {
        const ProgramResult read = RunProgram({mbpoll, "-m", "rtu", "-a", "3", "-b", "9600", "-P", "none", "-o", "2",
                                               "-t", "4", "-r", "1", "-c", "18", "-1", link.string()});
        ASSERT_EQ(read.exitStatus, 0) << read.output;
        const std::map<int, long> values = MbpollValues(read.output);
        // The size is checked first because at() throws on a missing reference.
        ASSERT_EQ(values.size(), 18u) << read.output;
        // A fresh module at rest: a full cell, the start-up presets.
        EXPECT_EQ(values.at(2), 420);
        EXPECT_EQ(values.at(8), 85);
        EXPECT_EQ(values.at(14), 2000);
        EXPECT_EQ(values.at(15), 270);
        EXPECT_EQ(values.at(16), 2500);
        EXPECT_EQ(values.at(17), 1);
        EXPECT_EQ(values.at(18), 0);
    }

    loadsim.Signal(SIGTERM);
    EXPECT_EQ(loadsim.Wait(10s), 0);
    // symlink_status looks at the link itself. A plain exists would follow it to a terminal that
    // is gone and report false even with the link left behind.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    std::filesystem::remove_all(folder);
}

} // namespace
