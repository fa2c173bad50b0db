// The module session on a broker: its readings go out, and the broker's commands reach it as the window's
// clicks would, answered once the module's reply is judged. The session runs on the fake link of its own
// tests, so each exchange is delivered and checked by hand.
#include "bench_support.h"
#include "language.h"
#include "session_harness.h"
#include "session_publisher.h"
#include "session_texts.h"

#include <gtest/gtest.h>

#include "registers.h"

namespace loadpanel::mqtt::testing {
namespace {

using session::testing::Harness;

// Delivers the module's reply and runs the reply check.
void Answer(Harness& h) {
    // The order matters: the reply has to be in before the timer fires, or the check would find no
    // answer. The clock is moved on by 260 ms, the reply time that the session names in its error
    // texts. A failed ASSERT here leaves only this function, not the test that called it.
    h.link->Deliver();
    h.clock.nowMs += 260;
    ASSERT_TRUE(h.Fire("Timer1"));
}

// Records how a command ended. An empty error means success, so a separate flag tells "done
// without error" from "not answered yet".
struct Outcome {
    bool called = false;
    std::string error;
    // The callback keeps a pointer to this object, which must therefore stay in place until the
    // command has been answered.
    std::function<void(const std::string&)> Done() {
        return [this](const std::string& e) {
            called = true;
            error = e;
        };
    }
};

TEST(SessionPublisherTest, ReadingsGoOutAndABrokerCommandIsAnsweredAfterTheModulesReply) {
    Broker broker;
    Subscriber sub(broker.Port(), {"loadpanel/b1/#"});
    Harness h;
    ASSERT_TRUE(h.Open());
    BrokerSettings settings = SettingsFor(broker);
    settings.control = true;
    // These settings have no password, so control has to be allowed explicitly for the command
    // below to be taken.
    settings.insecureControl = true;
    // The bridge works on the harness's session and is declared after it, so it is destroyed
    // first.
    SessionPublisher bridge(h.session, settings);
    ASSERT_EQ(bridge.Broker().Start(), "");
    ASSERT_TRUE(SpinUntil([&] { return bridge.Broker().Connected(); }));

    protocol::Measurement seen;
    QObject::connect(&h.session, &session::ModuleSession::readingAccepted,
                     [&](const protocol::Reading&, const protocol::Measurement& m) { seen = m; });
    h.session.ReadOnce();
    Answer(h);
    ASSERT_TRUE(sub.WaitForCount("loadpanel/b1/1/reading", 1));
    const QJsonObject reading = sub.On("loadpanel/b1/1/reading")[0].Json();
    // The published values are compared with the measurement the session itself accepted, so the
    // test does not depend on the numbers in the fake module.
    EXPECT_DOUBLE_EQ(reading.value("voltage_v").toDouble(), seen.VoltageV());
    EXPECT_EQ(reading.value("time_ms").toInteger(), seen.acceptedMs);
    // The default of -1 makes a missing field fail, where a plain toInt would give the 0 that is
    // expected.
    EXPECT_EQ(reading.value("output").toInt(-1), 0);

    // The command travels through the broker and arrives some time later. A growing count of sent
    // frames is the sign that it has reached the link, and only then is there a request for Answer
    // to reply to.
    const std::size_t sent = h.link->sent.size();
    ASSERT_EQ(PublishOnce(broker.Port(), "loadpanel/b1/1/set", R"({"command":"on","id":"x"})"), 0);
    ASSERT_TRUE(SpinUntil([&] { return h.link->sent.size() > sent; }));
    EXPECT_TRUE(sub.On("loadpanel/b1/1/reply").empty()); // not before the module answers
    Answer(h);
    ASSERT_TRUE(sub.WaitForCount("loadpanel/b1/1/reply", 1));
    const QJsonObject reply = sub.On("loadpanel/b1/1/reply")[0].Json();
    EXPECT_TRUE(reply.value("ok").toBool());
    EXPECT_EQ(reply.value("id").toString(), "x");
    // The reply alone could be wrong, so the fake module is asked whether its output really went
    // on.
    EXPECT_TRUE(h.link->model.OutputOn());
}

// The broker is told the session's events, derived once against the session's reading before: a broker switched
// on after a reading still hears of the output that went on since.
TEST(SessionPublisherTest, EventsAreTheSessionsOwnEvenForTheBrokersFirstReading) {
    Broker broker;
    Subscriber sub(broker.Port(), {"loadpanel/b1/#"});
    Harness h;
    ASSERT_TRUE(h.Open());
    h.session.ReadOnce();
    Answer(h); // output off, before the broker
    // Changes the register in the fake module directly, as if the output had been switched without
    // the session. The session learns of it with its next reading.
    h.link->model.Poke(protocol::RegOutput, 1);

    SessionPublisher bridge(h.session, SettingsFor(broker));
    ASSERT_EQ(bridge.Broker().Start(), "");
    ASSERT_TRUE(SpinUntil([&] { return bridge.Broker().Connected(); }));
    protocol::MeasurementEvents told = protocol::kEventNone;
    QObject::connect(&h.session, &session::ModuleSession::readingAccepted,
                     [&](const protocol::Reading&, const protocol::Measurement&, protocol::MeasurementEvents events) {
                         told = events;
                     });
    h.session.ReadOnce();
    Answer(h);
    // Output on must be the only event, so that the single event at the broker can be traced to
    // it. An ASSERT, as waiting for the broker makes no sense if the session told something else.
    ASSERT_EQ(told, protocol::kEventOutputOn);
    ASSERT_TRUE(sub.WaitForCount("loadpanel/b1/1/reading", 1));
    ASSERT_TRUE(sub.WaitForCount("loadpanel/b1/1/event", 1));
    EXPECT_EQ(sub.On("loadpanel/b1/1/event")[0].Json().value("event").toString(), "output_on");
}

// Commands are given straight to Execute, and the bridge's broker is not started, so these tests
// need no network. An EXPECT is used in the constructor because an ASSERT, which returns, does not
// compile there.
class SessionCommand : public ::testing::Test {
protected:
    SessionCommand() { EXPECT_TRUE(h_.Open()); }

    void Read() {
        h_.session.ReadOnce();
        Answer(h_);
    }

    Harness h_;
    SessionPublisher bridge_{h_.session, BrokerSettings{}};
};

TEST_F(SessionCommand, PresetsNotGivenAreTheModulesOwnAndPollingGoesOnAfterwards) {
    Outcome before;
    ControlCommand set;
    set.kind = ControlCommand::Kind::SetPresets;
    // Only the current is given. The module takes its presets together, so the others have to be
    // filled in from a reading, and before the first reading the command is refused at once.
    set.setCurrentMa = 1500;
    bridge_.Execute(1, set, before.Done());
    EXPECT_TRUE(before.called);
    EXPECT_EQ(before.error, "请先读取模块：未给出的预设取自它的上一次读数");

    Read();
    // A copy of the registers before the write, to show afterwards which of them changed.
    const auto stored = h_.link->model.Registers();
    h_.session.StartAcquisition();
    Outcome outcome;
    bridge_.Execute(1, set, outcome.Done());
    EXPECT_FALSE(h_.session.Acquiring()); // the write stops polling, as the button does
    // The frame is out, but the command counts as done only when the reply has been checked.
    EXPECT_FALSE(outcome.called);
    Answer(h_);
    ASSERT_TRUE(outcome.called);
    EXPECT_EQ(outcome.error, "");
    // Polling was running when the command came, so it is taken up again once the write is
    // confirmed.
    EXPECT_TRUE(h_.session.Acquiring());
    const auto now = h_.link->model.Registers();
    EXPECT_EQ(now[protocol::RegSetCurrent], 1500);
    // Only the current may differ from the copy, now 1500 mA. Voltage, power and baud code were
    // not given and must be as before.
    EXPECT_EQ(now[protocol::RegSetVoltage], stored[protocol::RegSetVoltage]);
    EXPECT_EQ(now[protocol::RegSetPower], stored[protocol::RegSetPower]);
    EXPECT_EQ(now[protocol::RegBaudCode], stored[protocol::RegBaudCode]);
}

TEST_F(SessionCommand, RefusedWithoutSendingWhenTheSessionCannotTakeIt) {
    ControlCommand on;
    on.kind = ControlCommand::Kind::OutputOn;
    ControlCommand clear;
    clear.kind = ControlCommand::Kind::Clear;
    const std::size_t sent = h_.link->sent.size();
    struct Case {
        int address;
        const ControlCommand& command;
        const char* errorHas;
    };
    Outcome first;
    bridge_.Execute(1, on, first.Done()); // pending until the module answers
    // Both cases run while the first command is still open. The one for module 2 is told about the
    // address and not that the bridge is busy, so the address is looked at first.
    for (const Case& c : {Case{1, on, "上一条命令尚未完成"}, Case{2, on, "本机连接的是模块 1，不是 2"}}) {
        Outcome outcome;
        bridge_.Execute(c.address, c.command, outcome.Done());
        EXPECT_TRUE(outcome.called);
        EXPECT_NE(outcome.error.find(c.errorHas), std::string::npos) << outcome.error;
    }
    // The reply ends the first command and leaves the output on, which is the state the refused
    // clear below needs.
    Answer(h_);
    EXPECT_EQ(first.error, "");
    Outcome clearWhileOn;
    bridge_.Execute(1, clear, clearWhileOn.Done());
    EXPECT_EQ(clearWhileOn.error, "请先关闭输出，再清零计数");
    h_.session.ClosePort();
    Outcome closed;
    bridge_.Execute(1, on, closed.Done());
    EXPECT_EQ(closed.error, "串口未打开");
    // Five commands were given in all, and the four refused ones must not have touched the link.
    EXPECT_EQ(h_.link->sent.size(), sent + 1);           // only the first command went out
    EXPECT_TRUE(h_.Take().filter("message:").isEmpty()); // no box in the window
}

// The window's broker path answers in the window's language, the reason as the operator reads it.
TEST_F(SessionCommand, AnUnconfirmedCommandSaysSoInTheWindowsLanguage) {
    using i18n::Language;
    const std::pair<Language, std::string> cases[] = {
        {Language::Chinese, "模块未确认：模块 1 在 260 ms 内无应答"},
        {Language::English, "the module did not confirm: no reply from module 1 within 260 ms"},
    };
    // Both rounds use the same session, so the second also shows that a command without a reply
    // leaves the bridge free for the next.
    for (const auto& [language, expected] : cases) {
        i18n::UseLanguage(language);
        ControlCommand off;
        off.kind = ControlCommand::Kind::OutputOff;
        Outcome outcome;
        bridge_.Execute(1, off, outcome.Done());
        // Time moves on and the check runs without Deliver, so the session finds no answer to the
        // frame it sent.
        h_.clock.nowMs += 260;
        ASSERT_TRUE(h_.Fire("Timer1")); // no reply delivered
        ASSERT_TRUE(outcome.called);
        EXPECT_EQ(outcome.error, expected);
    }
    // The language is set for the whole process and has to be put back for the tests that run
    // later.
    i18n::UseLanguage(Language::Chinese);
}

// Every refusal of the window's broker path is in the window's language too, a session's refusal included whole.
TEST(SessionCommandRefusal, IsInTheWindowsLanguage) {
    using i18n::Language;
    enum class Why { ReadFirst, OtherModule, NoModule, Busy, ClearWhileOn, SessionRefused, PortClosed };
    struct Case {
        Why why;
        const char* chinese;
        const char* english;
    };
    const Case cases[] = {
        {Why::ReadFirst, "请先读取模块：未给出的预设取自它的上一次读数",
         "read the module first: the presets not given are taken from its last reading"},
        {Why::OtherModule, "本机连接的是模块 1，不是 2", "this bench talks to module 1, not 2"},
        {Why::NoModule, "本机未连接模块，不是 1", "this bench talks to no module, not 1"},
        {Why::Busy, "上一条命令尚未完成", "busy with the previous command"},
        {Why::ClearWhileOn, "请先关闭输出，再清零计数", "switch the output off before clearing the counters"},
        {Why::SessionRefused, "已拒绝：参数设置错误！", "refused: Bad parameter!"},
        {Why::PortClosed, "串口未打开", "the port is closed"},
    };
    ControlCommand on;
    on.kind = ControlCommand::Kind::OutputOn;
    ControlCommand clear;
    clear.kind = ControlCommand::Kind::Clear;
    ControlCommand set;
    set.kind = ControlCommand::Kind::SetPresets;
    for (const Language language : {Language::Chinese, Language::English}) {
        i18n::UseLanguage(language);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.english);
            // A new session for each case keeps a closed port or a switched-on output from
            // reaching the next one.
            Harness h;
            ASSERT_TRUE(h.Open());
            SessionPublisher bridge(h.session, BrokerSettings{});
            int address = 1;
            ControlCommand command = on;
            Outcome first;
            switch (c.why) {
            case Why::ReadFirst:
                // No reading has been made in this session, so there is nothing to take the
                // missing presets from.
                command = set;
                command.setCurrentMa = 1500;
                break;
            case Why::OtherModule:
                address = 2;
                break;
            case Why::NoModule:
                // An empty address leaves the session without a module, so the text speaks of none
                // instead of naming another.
                h.session.SetSlaveIdText(QString());
                break;
            case Why::Busy:
                // Left unanswered on purpose, so that the bridge is still busy when the tested
                // command comes.
                bridge.Execute(1, on, first.Done());
                ASSERT_FALSE(first.called);
                break;
            case Why::ClearWhileOn:
                bridge.Execute(1, on, first.Done());
                // This command must be finished, or the clear would be refused as busy and not
                // because the output is on.
                Answer(h);
                ASSERT_EQ(first.error, "");
                command = clear;
                break;
            case Why::SessionRefused:
                break;
            case Why::PortClosed:
                h.session.ClosePort();
                break;
            }
            // Counted after the preparation, as two of the cases have already sent a command of
            // their own by now.
            const std::size_t sent = h.link->sent.size();
            Outcome outcome;
            bridge.Execute(address, command, outcome.Done());
            if (c.why == Why::SessionRefused) {
                // Every refusal the session has for a command is caught before it, so the session's word is
                // given here as it would come, translated by the session.
                ASSERT_FALSE(outcome.called);
                // The sender is the power switch because the open command is an "output on". The
                // bridge puts its own word in front of the session's text, so "Bad parameter!"
                // becomes "refused: Bad parameter!".
                emit h.session.requestRefused(session::Sender::PowerSwitch,
                                              session::ModuleSession::tr(session::kBadParameter));
                ASSERT_TRUE(outcome.called);
                EXPECT_EQ(outcome.error, language == Language::Chinese ? c.chinese : c.english);
                // This command did go out before it was refused, so the check that nothing was
                // sent does not apply to it.
                continue;
            }
            ASSERT_TRUE(outcome.called);
            EXPECT_EQ(outcome.error, language == Language::Chinese ? c.chinese : c.english);
            EXPECT_EQ(h.link->sent.size(), sent); // refused before anything went out
        }
    }
    i18n::UseLanguage(Language::Chinese);
}

TEST_F(SessionCommand, CapacityRunningIsTheControllersWord) {
    // Without a function to ask, the answer is that no test is running.
    EXPECT_FALSE(bridge_.CapacityRunning(1));
    bool running = true;
    bridge_.SetCapacityRunning([&] { return running; });
    EXPECT_TRUE(bridge_.CapacityRunning(1));
    // Changing the variable is enough to change the answer, so the function is asked at each call
    // and its result is not kept.
    running = false;
    EXPECT_FALSE(bridge_.CapacityRunning(1));
}

} // namespace
} // namespace loadpanel::mqtt::testing
