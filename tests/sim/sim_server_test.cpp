/*
 * Runs the simulator server and talks to it as a Modbus master over its pseudo-terminal, so
 * framing, timing and faults are tested as bytes on a line. A test sets registers, faults or
 * options on the server object, sends a request through SerialClient, and compares the reply with
 * the server's registers or with the panel's own verdict on it. The server has to be started
 * before its device path can be opened, and the model is frozen wherever a reply is compared with
 * registers read at another moment. The tests wait in real time, so their windows leave room for a
 * slow machine.
 */
#include "hex_bytes.h"
#include "reply.h"
#include "reply_shaping.h"
#include "requests.h"
#include "serial_client.h"
#include "sim_server.h"
#include "transcript.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace loadpanel::protocol;
using namespace loadpanel::sim;

namespace {

using namespace std::chrono_literals;

constexpr auto kQuiet = 150ms; // far longer than any gap inside a reply without faults

// Starts from default faults and lets the caller switch on just the ones under test, so a test
// never inherits a fault from another.
template <typename Change> Faults FaultsWith(Change change) {
    Faults faults;
    change(faults);
    return faults;
}

// A running simulator on its pty with a master opened on the terminal side; the model is frozen so that
// replies can be compared with the registers.
class SimServerTest : public testing::Test {
protected:
    // The order matters: the terminal's path is there to open only once Start has succeeded, and a
    // failed ASSERT here keeps the test body from running with a null client.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.Start(&error)) << error;
        server.SetModelFrozen(true);
        client = std::make_unique<SerialClient>(server.DevicePath());
    }

    // The read-block reply the registers call for right now.
    Bytes ExpectedBlock() const {
        // Address, function and byte count: 18 registers of two bytes make 36. With the two CRC
        // bytes the whole reply is 41 bytes, the size other tests check for.
        Bytes body = {0x01, 0x03, 36};
        const auto regs = server.Registers();
        for (int reg = 0; reg < kReadBlockRegisters; ++reg) {
            // Modbus sends the high byte of a register first, so 500 = 0x01F4 goes out as 01 F4.
            body.push_back(static_cast<std::uint8_t>(regs[static_cast<std::size_t>(reg)] >> 8));
            body.push_back(static_cast<std::uint8_t>(regs[static_cast<std::size_t>(reg)] & 0xFF));
        }
        return WithCrc(body);
    }

    Bytes ReadBlock() {
        client->Send(ReadBlockRequest(1));
        return client->ReadUntilQuiet(kQuiet);
    }

    // What the panel makes of these bytes as a reply to the read-block request.
    static ReplyVerdict PanelVerdict(const Bytes& reply) {
        return JudgeReply(TranscriptOf(ReadBlockRequest(1)), TranscriptOf(reply));
    }

    // Declared before client so that it is destroyed after it: the master's end is closed while
    // the server still exists.
    SimServer server{SimOptions{}};
    std::unique_ptr<SerialClient> client;
};

TEST_F(SimServerTest, AnswersTheReadBlockWithTheModelsRegisters) {
    server.SetRegister(RegCapacityHigh, 1);
    server.SetRegister(RegCapacityLow, 500);
    const Bytes reply = ReadBlock();
    EXPECT_EQ(reply, ExpectedBlock());
    // Register r starts at byte 3 + 2 * r of the reply, after address, function and byte count, so
    // byte 9 is the high half of register 3.
    EXPECT_EQ(reply[9], 0x00); // capacity high word 1 ...
    EXPECT_EQ(reply[10], 0x01);
    EXPECT_EQ(reply[11], 0x01); // ... low word 500
    EXPECT_EQ(reply[12], 0xF4);
    EXPECT_EQ(PanelVerdict(reply), ReplyVerdict::Accepted);
    EXPECT_EQ(server.RequestTimes().size(), 1u);
}

TEST_F(SimServerTest, WritesAndTheBroadcastAddressChangeWorkOverTheLine) {
    client->Send(OutputSwitchRequest(1, 1));
    EXPECT_EQ(client->ReadUntilQuiet(kQuiet), OutputSwitchRequest(1, 1));
    EXPECT_EQ(server.Registers()[RegOutput], 1);
    client->Send(AddressChangeRequest(7));
    EXPECT_EQ(client->ReadUntilQuiet(kQuiet), AddressChangeRequest(7));
    EXPECT_EQ(server.SlaveAddress(), 7);
    client->Send(ReadBlockRequest(1));
    // A shorter timeout than the default 5 s, since silence is the expected result and the whole
    // timeout is spent waiting for it.
    EXPECT_TRUE(client->ReadUntilQuiet(kQuiet, 600ms).empty());
    client->Send(ReadBlockRequest(7));
    EXPECT_EQ(client->ReadUntilQuiet(kQuiet).size(), 41u);
}

TEST_F(SimServerTest, NoReplyFaultCarriesOutTheRequestSilently) {
    server.SetFaults(FaultsWith([](Faults& f) { f.noReply = true; }));
    client->Send(OutputSwitchRequest(1, 1));
    // This wait also gives the server time to carry out the request before the register is read
    // below.
    EXPECT_TRUE(client->ReadUntilQuiet(kQuiet, 800ms).empty());
    EXPECT_EQ(server.Registers()[RegOutput], 1);
}

TEST_F(SimServerTest, ReplyDelayFaultHoldsTheReplyBack) {
    server.SetFaults(FaultsWith([](Faults& f) { f.replyDelayMs = 800; }));
    client->Send(ReadBlockRequest(1));
    // Looks at half of the 800 ms delay only, so a late start of this read does not make the test
    // fail.
    EXPECT_TRUE(client->ReadFor(400ms).empty()) << "the reply came before its delay";
    EXPECT_EQ(client->ReadUntilQuiet(kQuiet), ExpectedBlock());
}

TEST_F(SimServerTest, ReplyEndFaultPacesTheReplySoItsLastByteLeavesOnTime) {
    // 41 bytes at 9600 baud take 43 ms, so the first byte is due 357 ms after the request and the last at 400.
    server.SetFaults(FaultsWith([](Faults& f) { f.replyEndMs = 400; }));
    const auto sent = std::chrono::steady_clock::now();
    client->Send(ReadBlockRequest(1));
    EXPECT_TRUE(client->ReadFor(340ms).empty()) << "the reply started too early";
    // At 9600 baud a byte takes about 1 ms, so the 13 ms after the first byte is due hold about 12
    // of the 41 bytes. A reply written in one go would arrive here whole.
    const Bytes first = client->ReadFor(30ms); // 357..370 ms: the first bytes, not the whole reply
    EXPECT_FALSE(first.empty());
    EXPECT_LT(first.size(), 41u);
    Bytes reply = first;
    const Bytes rest = client->ReadUntilQuiet(kQuiet);
    reply.insert(reply.end(), rest.begin(), rest.end());
    // ReadUntilQuiet returns only after kQuiet of silence, so that time is taken off again to get
    // the moment of the last byte.
    const auto lastByte = std::chrono::steady_clock::now() - kQuiet - sent;
    EXPECT_EQ(reply, ExpectedBlock());
    // The lower bound is tight, with 5 ms for rounding, because an early reply is what the fault
    // must prevent; the upper one is loose to allow for scheduling delays.
    EXPECT_GE(lastByte, 395ms);
    EXPECT_LT(lastByte, 600ms);
}

TEST_F(SimServerTest, SplitFaultWritesTheReplyInPiecesWithGaps) {
    server.SetFaults(FaultsWith([](Faults& f) {
        f.splitPieces = 3;
        // Twice the 150 ms that ReadPieces takes as a cut, so two pieces are not joined by a
        // little jitter.
        f.splitGapMs = 300;
    }));
    client->Send(ReadBlockRequest(1));
    // ReadPieces always stays for its whole window, which must therefore outlast both 300 ms gaps.
    const std::vector<Bytes> pieces = client->ReadPieces(150ms, 2s);
    ASSERT_EQ(pieces.size(), 3u);
    Bytes joined;
    for (const Bytes& piece : pieces) {
        // 41 bytes in three pieces are 13 or 14 each when cut evenly.
        EXPECT_GE(piece.size(), 13u);
        joined.insert(joined.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(joined, ExpectedBlock());
    EXPECT_EQ(PanelVerdict(joined), ReplyVerdict::Accepted);
}

TEST_F(SimServerTest, CorruptCrcFaultSpoilsOnlyTheCrc) {
    server.SetFaults(FaultsWith([](Faults& f) { f.corruptCrc = true; }));
    const Bytes reply = ReadBlock();
    const Bytes expected = ExpectedBlock();
    ASSERT_EQ(reply.size(), expected.size());
    // The size check above must come first: std::equal reads as many bytes from the reply as from
    // the expected body. The last two bytes, the CRC, are left out.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end() - 2, reply.begin()));
    EXPECT_NE(reply, expected);
    EXPECT_EQ(PanelVerdict(reply), ReplyVerdict::BadCrc);
}

TEST_F(SimServerTest, NoiseFaultPutsStrayBytesAheadOfTheReply) {
    server.SetFaults(FaultsWith([](Faults& f) { f.noise = true; }));
    const Bytes reply = ReadBlock();
    Bytes expected(kNoiseBytes.begin(), kNoiseBytes.end());
    const Bytes block = ExpectedBlock();
    expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(reply, expected);
    EXPECT_NE(PanelVerdict(reply), ReplyVerdict::Accepted);
}

TEST_F(SimServerTest, ExceptionFaultAnswersWithTheException) {
    server.SetFaults(FaultsWith([](Faults& f) { f.exceptionCode = 2; }));
    EXPECT_EQ(ReadBlock(), HexWithCrc("01 83 02"));
    client->Send(OutputSwitchRequest(1, 1));
    EXPECT_EQ(client->ReadUntilQuiet(kQuiet), HexWithCrc("01 86 02"));
    EXPECT_EQ(server.Registers()[RegOutput], 0) << "an exception means nothing was done";
}

TEST_F(SimServerTest, WrongAddressFaultAnswersAsAnotherModule) {
    server.SetFaults(FaultsWith([](Faults& f) { f.wrongAddress = true; }));
    const Bytes reply = ReadBlock();
    Bytes expected = ExpectedBlock();
    expected[0] = 2;
    // The CRC covers the address, so the old one is cut off and a new one computed. The reply is
    // then a valid frame, and the panel turns it down for its address and not for its CRC.
    EXPECT_EQ(reply, WithCrc(Bytes(expected.begin(), expected.end() - 2)));
    EXPECT_EQ(PanelVerdict(reply), ReplyVerdict::WrongAddressOrFunction);
}

TEST_F(SimServerTest, StrayBytesFaultWritesBytesBetweenPolls) {
    server.SetFaults(FaultsWith([](Faults& f) { f.strayBytesAfterMs = 400; }));
    client->Send(ReadBlockRequest(1));
    // The stray bytes come 400 ms after the reply, well over the 150 ms cut, so they form a piece
    // of their own.
    const std::vector<Bytes> pieces = client->ReadPieces(150ms, 1500ms);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], ExpectedBlock());
    EXPECT_EQ(pieces[1], Bytes(kStrayBytes.begin(), kStrayBytes.end()));
}

TEST_F(SimServerTest, AFrameEndsOnlyAtTheSilentGap) {
    const Bytes request = ReadBlockRequest(1);
    // Two halves close together make one frame ...
    client->Send(Bytes(request.begin(), request.begin() + 4));
    client->Send(Bytes(request.begin() + 4, request.end()));
    EXPECT_EQ(client->ReadUntilQuiet(kQuiet), ExpectedBlock());
    // ... but with a long pause between them they are two broken frames, and neither is answered.
    client->Send(Bytes(request.begin(), request.begin() + 4));
    // Long enough for the server to take the first half as a finished frame.
    std::this_thread::sleep_for(100ms);
    client->Send(Bytes(request.begin() + 4, request.end()));
    EXPECT_TRUE(client->ReadUntilQuiet(kQuiet, 600ms).empty());
    // One whole frame and two broken ones: frames that get no answer are counted too.
    EXPECT_EQ(server.RequestTimes().size(), 3u);
}

TEST_F(SimServerTest, KeepsServingWhenThePeerClosesAndOpensAgain) {
    EXPECT_EQ(ReadBlock(), ExpectedBlock());
    // Closes the terminal side, so the server's end has no peer until the next client opens the
    // same path.
    client.reset();
    std::this_thread::sleep_for(300ms); // several turns of the server loop with nobody on the line
    client = std::make_unique<SerialClient>(server.DevicePath());
    EXPECT_EQ(ReadBlock(), ExpectedBlock());
}

TEST_F(SimServerTest, StopDoesNotWaitForAReplyStillDue) {
    server.SetFaults(FaultsWith([](Faults& f) { f.replyDelayMs = 600000; }));
    client->Send(ReadBlockRequest(1));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Stop must be called while a reply is pending, so wait until the server has logged the
    // request. The deadline only keeps a broken server from hanging the test.
    while (server.RequestTimes().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(server.RequestTimes().size(), 1u);
    server.Stop(); // would hang for ten minutes if the wait could not be cut short
    EXPECT_TRUE(server.DevicePath().empty());
}

TEST(SimServer, SpeedRunsTheModelClockFaster) {
    SimOptions options;
    options.speed = 3600.0; // an hour a second
    SimServer server(options);
    ASSERT_TRUE(server.Start());
    server.SetRegister(RegOutput, 1);
    // At this speed three minutes of model time pass in 0.05 s. The 20 s are only a limit for
    // failure; polling lets the test end as soon as the value is reached.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (server.Registers()[RegCapacityLow] < 100 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    // 100 mAh at 2 A takes three minutes of model time.
    EXPECT_GE(server.Registers()[RegCapacityLow], 100);
}

// The cell options reach every module's model: the register shows the reported resistance, the voltage the true one.
TEST(SimServer, CellOptionsReachTheModel) {
    SimOptions options;
    options.resistanceOhm = 0.200;
    options.reportedResistanceOhm = 0.060;
    options.relaxationS = 30.0;
    options.moreSlaves = {2};
    SimServer server(options);
    ASSERT_TRUE(server.Start());
    // Frozen before the output goes on, so no model time passes between the switch and the voltage
    // reading.
    server.SetModelFrozen(true);
    for (int address : {1, 2}) {
        EXPECT_EQ(server.RegistersAt(static_cast<std::uint8_t>(address))[RegResistance], 60) << address;
    }
    server.SetRegister(RegOutput, 1);
    // In hundredths of a volt: 2 A * 0.200 ohm = 0.40 V, hence 40. Had the model used the reported
    // 0.060 ohm, the drop would be 12.
    EXPECT_EQ(server.Registers()[RegVoltage], 420 - 40); // 2 A through the true 200 mΩ, before any relaxation
}

TEST(SimServer, FrozenModelKeepsItsReadings) {
    SimOptions options;
    options.speed = 3600.0;
    SimServer server(options);
    ASSERT_TRUE(server.Start());
    server.SetModelFrozen(true);
    server.SetRegister(RegOutput, 1);
    // Taken after the output is switched on, because that write itself may change the registers.
    const auto before = server.Registers();
    // 300 ms at this speed would be 18 minutes of model time, or 600 mAh at 2 A, so a model that
    // kept running would show it.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server.Registers(), before);
    server.SetModelFrozen(false);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (server.Registers() == before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(server.Registers(), before);
}

// Owns a new directory for one test and removes it with its contents. Declare it before any server
// that puts a link inside, so that the server is destroyed first.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, which is why it gets a writable string
        // and the result is read back from pattern.
        std::string pattern = (std::filesystem::temp_directory_path() / "loadsim-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::filesystem::path operator/(const char* name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

TEST(SimServer, PutsALinkToTheTerminalAndRemovesItOnStop) {
    const TempDir dir;
    const auto link = dir / "ttyLOAD";
    SimServer server(SimOptions{});
    std::string error;
    ASSERT_TRUE(server.Start(&error, link.string())) << error;
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), server.DevicePath());
    {
        // Opens the terminal through the link rather than by its real path; the inner block closes
        // it again before Stop.
        SerialClient client(link.string());
        client.Send(ReadBlockRequest(1));
        EXPECT_EQ(client.ReadUntilQuiet(kQuiet).size(), 41u);
    }
    server.Stop();
    // symlink_status looks at the link itself. Following it would report a leftover link as
    // missing too, once the terminal it points to is gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    EXPECT_TRUE(server.DevicePath().empty());
}

TEST(SimServer, ReplacesAStaleLinkButNeverARegularFile) {
    const TempDir dir;
    const auto stale = dir / "stale";
    // A dangling link: its target does not exist, so Start has to notice the link itself in order
    // to replace it.
    std::filesystem::create_symlink("/nonexistent/tty", stale);
    SimServer first(SimOptions{});
    ASSERT_TRUE(first.Start(nullptr, stale.string()));
    EXPECT_EQ(std::filesystem::read_symlink(stale).string(), first.DevicePath());

    const auto file = dir / "file";
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before Start meets it.
    std::ofstream(file) << "keep me";
    SimServer second(SimOptions{});
    std::string error;
    // A link path that is taken makes Start return false with a message, unlike bad options, which
    // throw from the constructor.
    EXPECT_FALSE(second.Start(&error, file.string()));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

TEST(SimServer, RefusesOptionsAndFaultsOutOfRange) {
    SimOptions badSlave;
    badSlave.slave = 0;
    EXPECT_THROW(SimServer{badSlave}, std::invalid_argument);
    SimOptions badSpeed;
    badSpeed.speed = 0.0;
    EXPECT_THROW(SimServer{badSpeed}, std::invalid_argument);
    SimOptions badRelaxation;
    badRelaxation.relaxationS = -1.0;
    EXPECT_THROW(SimServer{badRelaxation}, std::invalid_argument);
    SimOptions sameTwice;
    // The server's own address is 1 by default, so the 1 in this list appears twice on the bus.
    sameTwice.moreSlaves = {2, 1};
    EXPECT_THROW(SimServer{sameTwice}, std::invalid_argument);
    SimOptions broadcastOnTheBus;
    broadcastOnTheBus.moreSlaves = {0};
    EXPECT_THROW(SimServer{broadcastOnTheBus}, std::invalid_argument);
    SimServer server(SimOptions{});
    // With default options the bus holds address 1 only, and asking for an address without a
    // module throws.
    EXPECT_THROW(server.RegistersAt(2), std::invalid_argument);
    EXPECT_THROW(server.SetFaults(FaultsWith([](Faults& f) { f.exceptionCode = 4; })), std::invalid_argument);
    EXPECT_THROW(server.SetRegister(RegClear, 2), std::invalid_argument);
}

// Several modules on one line: each answers only its own address from its own model, and a broadcast reaches all.
TEST(SimServer, ModulesOnOneBusAnswerEachForItself) {
    SimOptions options;
    options.moreSlaves = {2, 3};
    SimServer server(options);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    server.SetModelFrozen(true);
    SerialClient client(server.DevicePath());
    // The server's own address comes first, then moreSlaves in the order given.
    EXPECT_EQ(server.SlaveAddresses(), (std::vector<std::uint8_t>{1, 2, 3}));

    client.Send(OutputSwitchRequest(2, 1));
    EXPECT_EQ(client.ReadUntilQuiet(kQuiet), OutputSwitchRequest(2, 1));
    EXPECT_EQ(server.RegistersAt(1)[RegOutput], 0);
    EXPECT_EQ(server.RegistersAt(2)[RegOutput], 1);
    EXPECT_EQ(server.RegistersAt(3)[RegOutput], 0);

    // Gives one model a value of its own, so a reply built from another module's registers would
    // be noticed.
    server.SetRegisterAt(3, RegTemperature, 47);
    for (std::uint8_t address : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}}) {
        client.Send(ReadBlockRequest(address));
        const Bytes reply = client.ReadUntilQuiet(kQuiet);
        // Must be an ASSERT: the lines below index into the reply.
        ASSERT_EQ(reply.size(), 41u) << int{address};
        EXPECT_EQ(JudgeReply(TranscriptOf(ReadBlockRequest(address)), TranscriptOf(reply)), ReplyVerdict::Accepted);
        // The low byte of the register, one past its high byte at 3 + 2 * r; comparing it alone is
        // enough for values up to 255.
        EXPECT_EQ(reply[3 + 2 * RegTemperature + 1], address == 3 ? 47 : server.RegistersAt(address)[RegTemperature]);
        EXPECT_EQ(reply[3 + 2 * RegOutput + 1], address == 2 ? 1 : 0);
    }
    client.Send(ReadBlockRequest(4));
    EXPECT_TRUE(client.ReadUntilQuiet(kQuiet, 400ms).empty());

    // The broadcast address change readdresses every module, and its echo goes out once.
    client.Send(AddressChangeRequest(9));
    // Three modules take the change, but three echoes would arrive as 24 bytes and not the 8
    // expected here.
    EXPECT_EQ(client.ReadUntilQuiet(kQuiet), AddressChangeRequest(9));
    EXPECT_EQ(server.SlaveAddresses(), (std::vector<std::uint8_t>{9, 9, 9}));
}

TEST(SimServer, StartsWithTheBaudCodeOfItsLineRate) {
    SimOptions options;
    options.baud = 115200;
    // The code is set by the constructor already, so the server need not be started.
    EXPECT_EQ(SimServer(options).Registers()[RegBaudCode], 5);
}

} // namespace
