// Commands on .../set through a real broker: checked, carried out by the target, answered on .../reply.
#include "bench_support.h"
#include "language.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace loadpanel::mqtt::testing {
namespace {

// Bench b1 and module address 1. The address part of the topic is what the target must be called
// with, which the first test checks.
constexpr const char* kSet = "loadpanel/b1/1/set";
constexpr const char* kReply = "loadpanel/b1/1/reply";

class ControlOverBroker : public ::testing::Test {
protected:
    // Starts the publisher for the test; until this has run publisher_ is null and nobody answers
    // on the reply topic. The log is connected only after the start, so it holds the lines emitted
    // from then on.
    void Open(bool control, bool insecure) {
        BrokerSettings settings = SettingsFor(broker_);
        settings.control = control;
        settings.insecureControl = insecure;
        publisher_ = StartedPublisher(settings, &target_);
        QObject::connect(publisher_.get(), &Publisher::diagnosticLine, [this](const QString& line) { log_ << line; });
    }

    // Sends a command and gives the reply to it.
    QJsonObject Command(const QByteArray& payload) {
        // Counted before sending, so that a fast reply is not mistaken for an earlier one. Taking
        // the last reply afterwards relies on one command being under way at a time.
        const std::size_t before = sub_.On(kReply).size();
        EXPECT_EQ(PublishOnce(broker_.Port(), kSet, payload), 0);
        if (!sub_.WaitForCount(kReply, before + 1)) {
            ADD_FAILURE() << "no reply to " << payload.toStdString();
            // An empty object lets the caller go on. Its lookups then yield their defaults, which
            // is why callers pass toBool the value they do not expect.
            return {};
        }
        return sub_.On(kReply).back().Json();
    }

    // The order matters: sub_ needs the port of a broker that already exists, and publisher_ comes
    // after target_ so that it is destroyed before the target it was given a pointer to.
    Broker broker_;
    Subscriber sub_{broker_.Port(), {kReply}};
    RecordingTarget target_;
    std::unique_ptr<Publisher> publisher_;
    QStringList log_;
};

TEST_F(ControlOverBroker, GoodCommandsAreCarriedOutAndBadOnesRefusedEachAnsweredAndLogged) {
    Open(true, true);
    struct Case {
        const char* payload;
        bool ok;
        const char* errorHas;
    };
    const Case cases[] = {
        {R"({"command":"on","id":"a"})", true, ""},
        {R"({"command":"set","current_A":1.5,"cutoff_V":3.0,"power_W":10,"id":"b"})", true, ""},
        {R"({"command":"set","current_A":5.5,"id":"c"})", false, "current 5.5 A is outside 0.01 .. 5 A"},
        {R"({"command":"set","power_W":0.2,"id":"d"})", false, "power 0.2 W is outside 1 .. 30 W"},
        {R"({"command":"set-address","address":9,"id":"e"})", false, "address change"},
        {R"(not json)", false, "not a JSON object"},
        {R"({"command":"clear","id":"f"})", true, ""},
        {R"({"command":"off","id":"g"})", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        const QJsonObject reply = Command(c.payload);
        // The default is the opposite of what is expected, so a reply without ok fails the case
        // instead of passing by chance.
        EXPECT_EQ(reply.value("ok").toBool(!c.ok), c.ok);
        EXPECT_TRUE(reply.value("error").toString().contains(c.errorHas))
            << reply.value("error").toString().toStdString();
    }
    // Four of the eight commands pass the checks: a, b, f and g. The refused ones must not reach
    // the target at all, and the indexes below need exactly this count.
    ASSERT_EQ(target_.executed.size(), 4u);
    using Kind = ControlCommand::Kind;
    EXPECT_EQ(target_.executed[0].command.kind, Kind::OutputOn);
    EXPECT_EQ(target_.executed[1].command.kind, Kind::SetPresets);
    EXPECT_EQ(target_.executed[1].command.setCurrentMa, 1500);
    EXPECT_EQ(target_.executed[1].command.cutoff10mV, 300);
    EXPECT_EQ(target_.executed[1].command.powerLimit10mW, 1000);
    EXPECT_EQ(target_.executed[2].command.kind, Kind::Clear);
    EXPECT_EQ(target_.executed[3].command.kind, Kind::OutputOff);
    for (const auto& call : target_.executed) {
        EXPECT_EQ(call.address, 1);
    }
    // Each command waited for its reply, so the replies stand in the order of the cases: index 2
    // is the refused 5.5 A with id c.
    const auto replies = sub_.On(kReply);
    EXPECT_EQ(replies[0].Json().value("id").toString(), "a");
    EXPECT_EQ(replies[0].Json().value("command").toString(), "on");
    EXPECT_EQ(replies[2].Json().value("id").toString(), "c");
    EXPECT_EQ(replies[2].Json().value("command").toString(), "set") << "the command read, though refused";
    // One line for each of the eight commands, whether carried out or refused.
    EXPECT_EQ(log_.filter("command for module 1").size(), 8);
    EXPECT_EQ(log_.filter("current 5.5 A is outside").size(), 1);
}

TEST_F(ControlOverBroker, WhatTheModuleSaysComesBackInTheReply) {
    Open(true, true);
    // The target reports a failure in words. They must come back unchanged as the error, with ok
    // false, although the command itself passed every check.
    target_.answer = "no reply from the module";
    const QJsonObject reply = Command(R"({"command":"on"})");
    EXPECT_FALSE(reply.value("ok").toBool(true));
    EXPECT_EQ(reply.value("error").toString(), "no reply from the module");
}

TEST_F(ControlOverBroker, RefusedWhileACapacityCapacityRuns) {
    Open(true, true);
    // Two separate signs of a running test are tried in turn, and either one is enough to refuse:
    // first the target says so itself, then the publisher has been told of a start while the
    // target says no.
    target_.testRunning = true;
    EXPECT_EQ(Command(R"({"command":"off"})").value("error").toString(), "容量测试进行中，不接受命令");
    target_.testRunning = false;
    publisher_->PublishCapacityStart(1, "{}");
    i18n::UseLanguage(i18n::Language::English); // as loadctl speaks
    EXPECT_EQ(Command(R"({"command":"set","current_A":1})").value("error").toString(),
              "refused while a capacity test runs");
    // The language is set for the whole process, so it is put back for the tests that follow.
    i18n::UseLanguage(i18n::Language::Chinese);
    // Ends the state PublishCapacityStart began. The next command is accepted and is the only one
    // of the three to reach the target.
    publisher_->PublishCapacityStop(1, "{}");
    EXPECT_TRUE(Command(R"({"command":"on"})").value("ok").toBool());
    EXPECT_EQ(target_.executed.size(), 1u);
}

TEST_F(ControlOverBroker, RefusedWhenNotEnabled) {
    Open(false, false);
    EXPECT_EQ(publisher_->Control(), ControlMode::Off);
    // The publisher answers on the reply topic even with control off, so the sender learns the
    // reason instead of waiting for nothing. The text follows the language in force when the
    // command arrives, without a restart.
    for (const auto& [language, expected] : {std::pair{i18n::Language::Chinese, "本工作台未开启远程控制"},
                                             std::pair{i18n::Language::English, "control is off on this bench"}}) {
        i18n::UseLanguage(language);
        const QJsonObject reply = Command(R"({"command":"on"})");
        EXPECT_FALSE(reply.value("ok").toBool(true));
        EXPECT_EQ(reply.value("error").toString(), expected);
    }
    i18n::UseLanguage(i18n::Language::Chinese);
    EXPECT_TRUE(target_.executed.empty());
}

TEST_F(ControlOverBroker, RefusedOnAConnectionWithNeitherTlsNorPassword) {
    Open(true, false);
    // Control was asked for, but this broker connection has neither protection and the insecure
    // setting is off. That gives Refused, a state of its own beside Off, with its own text.
    EXPECT_EQ(publisher_->Control(), ControlMode::Refused);
    for (const auto& [language, expected] :
         {std::pair{i18n::Language::Chinese, "远程控制需要 TLS 或密码连接"},
          std::pair{i18n::Language::English, "control needs TLS or a password on this connection"}}) {
        i18n::UseLanguage(language);
        EXPECT_EQ(Command(R"({"command":"on"})").value("error").toString(), expected);
    }
    i18n::UseLanguage(i18n::Language::Chinese);
    EXPECT_TRUE(target_.executed.empty());
}

// A retained command would act at every connect with nobody sending it: it is refused each time, and said why.
TEST_F(ControlOverBroker, RetainedCommandIsRefusedAtEveryConnect) {
    // Sent before any publisher exists, so the broker stores it and hands it over when the
    // publisher subscribes.
    ASSERT_EQ(PublishOnce(broker_.Port(), kSet, R"({"command":"on","id":"r"})", {"-r"}), 0);
    for (int connect = 0; connect < 2; ++connect) {
        SCOPED_TRACE(connect);
        const std::size_t before = sub_.On(kReply).size();
        Open(true, true);
        ASSERT_TRUE(sub_.WaitForCount(kReply, before + 1));
        const QJsonObject reply = sub_.On(kReply).back().Json();
        EXPECT_FALSE(reply.value("ok").toBool(true));
        EXPECT_EQ(reply.value("id").toString(), "r");
        EXPECT_EQ(reply.value("command").toString(), "on");
        EXPECT_TRUE(reply.value("error").toString().contains("retained"))
            << reply.value("error").toString().toStdString();
        // Ends this connection before the next round. Without it, Open would start the new
        // publisher while the old one was still there, since the old one goes only at the
        // assignment.
        publisher_.reset();
    }
    EXPECT_TRUE(target_.executed.empty());
    // Once cleared (an empty retained message), nothing is handed over at connect; a command sent now acts.
    ASSERT_EQ(PublishOnce(broker_.Port(), kSet, "", {"-r"}), 0);
    const std::size_t before = sub_.On(kReply).size();
    Open(true, true);
    EXPECT_TRUE(Command(R"({"command":"off"})").value("ok").toBool()) << "a command sent now still acts";
    // Exactly one more reply, the one to off; a second would mean that the cleared message was
    // still delivered at connect.
    EXPECT_EQ(sub_.On(kReply).size(), before + 1);
    ASSERT_EQ(target_.executed.size(), 1u);
}

TEST_F(ControlOverBroker, CommandSentTooLongAgoOrAheadIsRefusedAsStale) {
    // Open has no parameter for the age limit, so the publisher is set up here with 10 seconds.
    BrokerSettings settings = SettingsFor(broker_);
    settings.control = true;
    settings.insecureControl = true;
    settings.commandMaxAgeSeconds = 10;
    publisher_ = StartedPublisher(settings, &target_);
    // Takes the clock at each call, so the offset counts from the moment of sending and not from
    // the start of the test.
    const auto sentAt = [](std::int64_t offsetMs) {
        return QByteArray(R"({"command":"on","sent_at":)") +
               QByteArray::number(QDateTime::currentMSecsSinceEpoch() + offsetMs) + "}";
    };
    // The offsets keep clear of the limits because time passes between stamping and checking. 11 s
    // is already over the 10 s allowed, while 8 s leaves two seconds for delivery. On the future
    // side 6 s is refused and 3 s is taken.
    const QJsonObject old = Command(sentAt(-11'000));
    EXPECT_FALSE(old.value("ok").toBool(true));
    EXPECT_TRUE(old.value("error").toString().contains("stale")) << old.value("error").toString().toStdString();
    EXPECT_EQ(old.value("command").toString(), "on");
    const QJsonObject ahead = Command(sentAt(6'000));
    EXPECT_TRUE(ahead.value("error").toString().contains("stale")) << ahead.value("error").toString().toStdString();
    EXPECT_TRUE(target_.executed.empty());
    EXPECT_TRUE(Command(sentAt(-8'000)).value("ok").toBool());
    EXPECT_TRUE(Command(sentAt(3'000)).value("ok").toBool());
    EXPECT_EQ(target_.executed.size(), 2u);
}

} // namespace
} // namespace loadpanel::mqtt::testing
