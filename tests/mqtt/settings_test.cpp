#include "settings.h"
#include "topics.h"

#include "case_name.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <ostream>

#include <QTemporaryDir>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

namespace loadpanel::mqtt {
namespace {

struct UrlCase {
    const char* name;
    const char* url;
    const char* host; // nullptr: refused
    int port;
    bool tls;
    const char* user;
};
// ctest names a case by what this prints, so it prints the case's name rather than its bytes.
void PrintTo(const UrlCase& c, std::ostream* os) {
    *os << c.name;
}

class BrokerUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(BrokerUrl, GivesHostPortTlsAndUserOrRefuses) {
    const UrlCase& c = GetParam();
    BrokerSettings settings;
    const std::string problem = ParseBrokerUrl(c.url, settings);
    if (c.host == nullptr) {
        EXPECT_FALSE(problem.empty()) << c.url;
        EXPECT_TRUE(settings.host.empty());
        return;
    }
    ASSERT_EQ(problem, "");
    EXPECT_EQ(settings.host, c.host);
    EXPECT_EQ(settings.port, c.port);
    EXPECT_EQ(settings.tls, c.tls);
    EXPECT_EQ(settings.username, c.user);
}

INSTANTIATE_TEST_SUITE_P(Table, BrokerUrl,
                         ::testing::Values(UrlCase{"Plain", "mqtt://broker.lab", "broker.lab", 1883, false, ""},
                                           UrlCase{"PlainPort", "mqtt://10.0.0.2:1884/", "10.0.0.2", 1884, false, ""},
                                           UrlCase{"TlsDefaultPort", "mqtts://broker", "broker", 8883, true, ""},
                                           UrlCase{"User", "mqtts://bench7@broker:9000", "broker", 9000, true,
                                                   "bench7"},
                                           UrlCase{"PasswordInUrl", "mqtt://u:secret@broker", nullptr, 0, false, ""},
                                           UrlCase{"OtherScheme", "http://broker", nullptr, 0, false, ""},
                                           UrlCase{"NoHost", "mqtt://:1883", nullptr, 0, false, ""},
                                           UrlCase{"PortZero", "mqtt://broker:0", nullptr, 0, false, ""},
                                           UrlCase{"PortTooBig", "mqtt://broker:65536", nullptr, 0, false, ""},
                                           UrlCase{"PortNotNumber", "mqtt://broker:x1", nullptr, 0, false, ""},
                                           UrlCase{"Path", "mqtt://broker/x", nullptr, 0, false, ""},
                                           UrlCase{"EmptyUser", "mqtt://@broker", nullptr, 0, false, ""}),
                         CaseName<UrlCase>);

struct SettingsCase {
    const char* name;
    void (*change)(BrokerSettings&);
    bool fine;
};
// ctest names a case by what this prints, so it prints the case's name rather than its bytes.
void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsCheck : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsCheck, NamesWhatIsWrong) {
    BrokerSettings settings;
    settings.host = "localhost";
    GetParam().change(settings);
    EXPECT_EQ(CheckSettings(settings).empty(), GetParam().fine) << CheckSettings(settings);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsCheck,
    ::testing::Values(
        SettingsCase{"Defaults", [](BrokerSettings&) {}, true},
        SettingsCase{"NoHost", [](BrokerSettings& s) { s.host.clear(); }, false},
        SettingsCase{"BenchWithSlash", [](BrokerSettings& s) { s.bench = "a/b"; }, false},
        SettingsCase{"BenchWithWildcard", [](BrokerSettings& s) { s.bench = "a+"; }, false},
        SettingsCase{"BenchEmpty", [](BrokerSettings& s) { s.bench.clear(); }, false},
        SettingsCase{"BenchTooLong", [](BrokerSettings& s) { s.bench = std::string(65, 'b'); }, false},
        SettingsCase{"BenchDashUnderscore", [](BrokerSettings& s) { s.bench = "lab-3_b7"; }, true},
        SettingsCase{"PrefixOwn", [](BrokerSettings& s) { s.prefix = "site/{bench}/load/{address}/"; }, true},
        SettingsCase{"PrefixAddressFirst", [](BrokerSettings& s) { s.prefix = "{address}/"; }, true},
        SettingsCase{"PrefixNoAddress", [](BrokerSettings& s) { s.prefix = "loadpanel/{bench}/"; }, false},
        SettingsCase{"PrefixAddressTwice", [](BrokerSettings& s) { s.prefix = "{address}/{address}/"; }, false},
        SettingsCase{"PrefixAddressInsideLevel", [](BrokerSettings& s) { s.prefix = "m{address}/"; }, false},
        SettingsCase{"PrefixNoSlashAtEnd", [](BrokerSettings& s) { s.prefix = "x/{address}/y"; }, false},
        SettingsCase{"PrefixWildcard", [](BrokerSettings& s) { s.prefix = "#/{address}/"; }, false},
        SettingsCase{"CertWithoutKey",
                     [](BrokerSettings& s) {
                         s.tls = true;
                         s.caFile = "/etc/hostname";
                         s.certFile = "/etc/hostname";
                     },
                     false},
        SettingsCase{"TlsWithoutCa", [](BrokerSettings& s) { s.tls = true; }, false},
        SettingsCase{"CaForPlainBroker", [](BrokerSettings& s) { s.caFile = "/etc/hostname"; }, false},
        SettingsCase{"CaMissing",
                     [](BrokerSettings& s) {
                         s.tls = true;
                         s.caFile = "/nonexistent/ca.crt";
                     },
                     false},
        SettingsCase{"QueueZero", [](BrokerSettings& s) { s.queueLimit = 0; }, false}),
    CaseName<SettingsCase>);

class PasswordFile : public ::testing::Test {
protected:
    void TearDown() override { ::unsetenv(kPasswordVariable); }

    std::string Write(const char* name, const std::string& text, mode_t mode) {
        const std::string path = dir_.filePath(name).toStdString();
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }

    QTemporaryDir dir_;
};

// A FIFO, or anything else that is not a regular file, is refused at once: reading one would wait for a writer
// with the port already open.
TEST_F(PasswordFile, FifoIsRefusedWithoutWaitingForAWriter) {
    BrokerSettings settings;
    settings.passwordFile = dir_.filePath("fifo").toStdString();
    ASSERT_EQ(::mkfifo(settings.passwordFile.c_str(), 0600), 0);
    auto load = std::async(std::launch::async, [&settings] {
        std::string password;
        return LoadPassword(settings, password);
    });
    if (load.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Let the blocked open return, so the test can end.
        ::close(::open(settings.passwordFile.c_str(), O_WRONLY | O_NONBLOCK));
        load.wait();
        FAIL() << "LoadPassword waited on a FIFO";
    }
    EXPECT_NE(load.get().find("not a regular file"), std::string::npos);
    settings.passwordFile = dir_.path().toStdString();
    std::string password;
    EXPECT_NE(LoadPassword(settings, password).find("not a regular file"), std::string::npos);
}

TEST_F(PasswordFile, FirstLineOfAPrivateFileWinsOverTheEnvironment) {
    ::setenv(kPasswordVariable, "from-env", 1);
    BrokerSettings settings;
    settings.passwordFile = Write("pw", "s3cret word\nsecond line\n", 0600);
    std::string password;
    EXPECT_EQ(LoadPassword(settings, password), "");
    EXPECT_EQ(password, "s3cret word");
}

TEST_F(PasswordFile, EnvironmentWhenNoFileIsNamed) {
    BrokerSettings settings;
    std::string password = "stale";
    EXPECT_EQ(LoadPassword(settings, password), "");
    EXPECT_EQ(password, "");
    ::setenv(kPasswordVariable, "from-env", 1);
    EXPECT_EQ(LoadPassword(settings, password), "");
    EXPECT_EQ(password, "from-env");
}

TEST_F(PasswordFile, RefusedWhenOthersMayReadItWhenEmptyMissingOrALink) {
    BrokerSettings settings;
    std::string password;
    settings.passwordFile = Write("open", "pw\n", 0644);
    EXPECT_NE(LoadPassword(settings, password).find("others"), std::string::npos);
    EXPECT_EQ(password, "");
    settings.passwordFile = Write("empty", "\n", 0600);
    EXPECT_NE(LoadPassword(settings, password), "");
    settings.passwordFile = dir_.filePath("missing").toStdString();
    EXPECT_NE(LoadPassword(settings, password), "");
    const std::string target = Write("target", "pw\n", 0600);
    settings.passwordFile = dir_.filePath("link").toStdString();
    ASSERT_EQ(::symlink(target.c_str(), settings.passwordFile.c_str()), 0);
    EXPECT_NE(LoadPassword(settings, password), "");
    EXPECT_EQ(password, "");
}

struct ControlCase {
    const char* name;
    bool control, tls, password, insecure;
    ControlMode mode;
};
// ctest names a case by what this prints, so it prints the case's name rather than its bytes.
void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << c.name;
}

class ControlModeTable : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlModeTable, NeedsTlsOrPasswordUnlessInsecureIsAllowed) {
    const ControlCase& c = GetParam();
    BrokerSettings settings;
    settings.control = c.control;
    settings.tls = c.tls;
    settings.insecureControl = c.insecure;
    EXPECT_EQ(ControlModeOf(settings, c.password), c.mode);
}

INSTANTIATE_TEST_SUITE_P(Table, ControlModeTable,
                         ::testing::Values(ControlCase{"NotAsked", false, true, true, true, ControlMode::Off},
                                           ControlCase{"Bare", true, false, false, false, ControlMode::Refused},
                                           ControlCase{"Tls", true, true, false, false, ControlMode::On},
                                           ControlCase{"Password", true, false, true, false, ControlMode::On},
                                           ControlCase{"InsecureAllowed", true, false, false, true, ControlMode::On}),
                         CaseName<ControlCase>);

TEST(TopicsTest, ModuleStatusAndWildcardFollowThePrefix) {
    const Topics plain("b7", "loadpanel/{bench}/{address}/");
    EXPECT_EQ(plain.Module(3, "state"), "loadpanel/b7/3/state");
    EXPECT_EQ(plain.Status(), "loadpanel/b7/status");
    EXPECT_EQ(plain.AllModules("set"), "loadpanel/b7/+/set");
    const Topics own("b7", "site/{bench}/m/{address}/x/");
    EXPECT_EQ(own.Module(12, "reply"), "site/b7/m/12/x/reply");
    EXPECT_EQ(own.Status(), "site/b7/m/status");
    EXPECT_EQ(own.AllModules("set"), "site/b7/m/+/x/set");
}

TEST(TopicsTest, AddressOfTakesOnlyAPlainAddressOfTheBench) {
    const Topics topics("b7", "loadpanel/{bench}/{address}/");
    EXPECT_EQ(topics.AddressOf("loadpanel/b7/1/set", "set"), 1);
    // Any module address the window can give, as loadctl takes it; never the broadcast address.
    EXPECT_EQ(topics.AddressOf("loadpanel/b7/248/set", "set"), 248);
    EXPECT_EQ(topics.AddressOf("loadpanel/b7/255/set", "set"), 255);
    for (const char* topic : {"loadpanel/b7/0/set", "loadpanel/b7/256/set", "loadpanel/b7/01/set",
                              "loadpanel/b7/+1/set", "loadpanel/b7//set", "loadpanel/b7/1/reply", "loadpanel/b8/1/set",
                              "loadpanel/b7/1/2/set", "loadpanel/b7/1x/set"}) {
        EXPECT_EQ(topics.AddressOf(topic, "set"), std::nullopt) << topic;
    }
}

struct CellIdCase {
    const char* name;
    std::string id;
    std::string level;
};

void PrintTo(const CellIdCase& c, std::ostream* os) {
    *os << c.name;
}

class CellTopicLevelTable : public ::testing::TestWithParam<CellIdCase> {};

// A cell's ID is one topic level whatever it holds: never a wildcard, never two levels, never a control
// character; and the rule can be undone, so two IDs never share a topic.
TEST_P(CellTopicLevelTable, EscapesWhatATopicLevelCannotHold) {
    EXPECT_EQ(CellTopicLevel(GetParam().id), GetParam().level);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CellTopicLevelTable,
    ::testing::Values(CellIdCase{"Plain", "B7-014", "B7-014"}, CellIdCase{"Spaces", "cell 7.a_b", "cell 7.a_b"},
                      CellIdCase{"Slash", "B7/014", "B7%2F014"}, CellIdCase{"Plus", "+", "%2B"},
                      CellIdCase{"Hash", "a#", "a%23"}, CellIdCase{"Percent", "50%", "50%25"},
                      CellIdCase{"EscapeLookalike", "%2F", "%252F"}, CellIdCase{"Nul", std::string("a\0b", 3), "a%00b"},
                      CellIdCase{"Newline", "a\nb\x1f", "a%0Ab%1F"}, CellIdCase{"Delete", "\x7f", "%7F"},
                      CellIdCase{"C1Control", "a\xc2\x85", "a%C2%85"}, CellIdCase{"Chinese", "电池-7", "电池-7"},
                      CellIdCase{"NoBreakSpace", "a\xc2\xa0", "a\xc2\xa0"},
                      CellIdCase{"NotUtf8", "a\xff\xc3", "a%FF%C3"}, CellIdCase{"Overlong", "\xc0\xaf", "%C0%AF"},
                      CellIdCase{"Surrogate", "\xed\xa0\x80", "%ED%A0%80"}),
    CaseName<CellIdCase>);

TEST(TopicsTest, ACellsSummaryGoesUnderTheBenchNotAModule) {
    EXPECT_EQ(Topics("b7", "loadpanel/{bench}/{address}/").Cell("B7/1"), "loadpanel/b7/cells/B7%2F1");
    EXPECT_EQ(Topics("b7", "site/{bench}/m/{address}/x/").Cell("c"), "site/b7/m/cells/c");
}

} // namespace
} // namespace loadpanel::mqtt
