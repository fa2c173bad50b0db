// Each fault of the line against loadctl's exit status and message.
#include "loadctl_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using loadpanel::sim::Faults;

namespace {

using namespace std::chrono_literals;

struct FaultCase {
    const char* name;
    std::function<void(Faults&)> fault;
    int exitStatus;
    const char* message; // "" for none
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) {
    return out << c.name;
}

class LineFault : public SimulatedBus, public testing::WithParamInterface<FaultCase> {};

TEST_P(LineFault, GivesItsStatusAndMessage) {
    Faults faults;
    GetParam().fault(faults);
    server_.SetFaults(faults);
    const ProgramResult read = On({"read", "--retries", "0", "--timeout", "300"});
    EXPECT_EQ(read.exitStatus, GetParam().exitStatus) << read.output;
    EXPECT_NE(read.output.find(GetParam().message), std::string::npos) << read.output;
    // A write is judged by the same rules. (A late reply to the read must be off the line first, or it would be
    // what the write gets.)
    std::this_thread::sleep_for(200ms);
    const ProgramResult write = On({"on", "--timeout", "300"});
    EXPECT_EQ(write.exitStatus, GetParam().exitStatus) << write.output;
    EXPECT_NE(write.output.find(GetParam().message), std::string::npos) << write.output;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LineFault,
    testing::Values(
        FaultCase{"no_reply", [](Faults& f) { f.noReply = true; }, 1, "no reply from module 1 within 300 ms"},
        FaultCase{"bad_crc", [](Faults& f) { f.corruptCrc = true; }, 1, "bad CRC in the reply from module 1"},
        FaultCase{"exception", [](Faults& f) { f.exceptionCode = 2; }, 1,
                  "module 1 refused the request: exception 2 (illegal data address)"},
        FaultCase{"wrong_address", [](Faults& f) { f.wrongAddress = true; }, 1,
                  "a reply from address 2 when module 1 was asked"},
        FaultCase{"noise_ahead", [](Faults& f) { f.noise = true; }, 1, "from module 1"},
        FaultCase{"late_past_the_timeout", [](Faults& f) { f.replyDelayMs = 400; }, 1, "no reply from module 1"},
        // In pieces with gaps far longer than a character: still one reply, taken once complete.
        FaultCase{"reply_in_pieces",
                  [](Faults& f) {
                      f.splitPieces = 4;
                      f.splitGapMs = 40;
                  },
                  0, ""}),
    [](const testing::TestParamInfo<FaultCase>& row) { return std::string(row.param.name); });

TEST_F(LineFault, ReadsAreTriedAgainAndWritesNever) {
    Faults silent;
    silent.noReply = true;
    server_.SetFaults(silent);
    EXPECT_EQ(On({"read", "--timeout", "100", "--retries", "2"}).exitStatus, 1);
    EXPECT_EQ(server_.RequestTimes().size(), 3u) << "one read and two more tries";
    // A write the module carried out but whose echo was lost must not go out twice.
    EXPECT_EQ(On({"on", "--timeout", "100", "--retries", "2"}).exitStatus, 1);
    EXPECT_EQ(server_.RequestTimes().size(), 4u);

    // A fault that clears while the first try waits: the second try gets its reply.
    std::thread clear([this] {
        std::this_thread::sleep_for(150ms);
        server_.SetFaults(Faults{});
    });
    const ProgramResult result = On({"read", "--timeout", "300", "--retries", "1"});
    clear.join();
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(server_.RequestTimes().size(), 6u);
}

TEST_F(LineFault, TheReplyEndsTheExchangeNotTheTimeout) {
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult result = On({"watch", "--interval", "0", "--count", "10", "--timeout", "2000", "--quiet"});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_LT(took, 5s) << "ten reads waited for their timeout";
}

TEST_F(LineFault, ALostDeviceEndsTheWatchWithStatusThree) {
    ChildProcess watch({LOADCTL_PROGRAM, "watch", "--port", server_.DevicePath(), "--interval", "0.1"});
    EXPECT_FALSE(watch.ReadLine(5s).empty());
    EXPECT_FALSE(watch.ReadLine(5s).empty());
    server_.Stop();
    EXPECT_EQ(watch.Wait(10s), 3);
    EXPECT_NE(watch.ReadAll(2s).find("went away"), std::string::npos);
}

TEST_F(LineFault, ABusyPortIsStatusThree) {
    ChildProcess holder({LOADCTL_PROGRAM, "watch", "--port", server_.DevicePath(), "--interval", "1"});
    EXPECT_FALSE(holder.ReadLine(5s).empty());
    const ProgramResult result = On({"read"});
    EXPECT_EQ(result.exitStatus, 3) << result.output;
    EXPECT_NE(result.output.find("is busy"), std::string::npos) << result.output;
}

} // namespace
