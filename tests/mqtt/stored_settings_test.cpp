#include "stored_settings.h"

#include "language.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace loadpanel::mqtt {
namespace {

// The settings file goes under a temporary XDG_CONFIG_HOME instead of ~/.config.
class StoredBrokerTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit().constData(), 1); }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }
    QTemporaryDir dir_;
};

TEST_F(StoredBrokerTest, KeptInTheProgramsIniFileWithThePasswordFilesPathOnly) {
    EXPECT_EQ(i18n::SettingsFilePath().toStdString(),
              QDir(dir_.path()).filePath("loadpanel/loadpanel.conf").toStdString());
    StoredBroker stored;
    stored.enabled = true;
    stored.url = "mqtts://broker.lab:8884";
    ASSERT_EQ(ParseBrokerUrl(stored.url.toStdString(), stored.settings), "");
    stored.settings.bench = "rig-4";
    stored.settings.username = "rig4";
    stored.settings.passwordFile = "/etc/loadpanel/mqtt.pw";
    stored.settings.caFile = "/etc/ssl/lab-ca.crt";
    stored.settings.discovery = true;
    stored.settings.control = true;
    stored.settings.queueLimit = 5000;
    stored.settings.commandMaxAgeSeconds = 90;
    SaveStoredBroker(stored);

    QFile file(i18n::SettingsFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString ini = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(ini.startsWith("[mqtt]")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("password_file=/etc/loadpanel/mqtt.pw"));
    EXPECT_FALSE(ini.contains("password="));

    const StoredBroker loaded = LoadStoredBroker();
    EXPECT_TRUE(loaded.enabled);
    EXPECT_EQ(loaded.url, stored.url);
    EXPECT_EQ(loaded.settings.host, "broker.lab");
    EXPECT_EQ(loaded.settings.port, 8884);
    EXPECT_TRUE(loaded.settings.tls);
    EXPECT_EQ(loaded.settings.bench, "rig-4");
    EXPECT_EQ(loaded.settings.username, "rig4");
    EXPECT_EQ(loaded.settings.passwordFile, "/etc/loadpanel/mqtt.pw");
    EXPECT_EQ(loaded.settings.caFile, "/etc/ssl/lab-ca.crt");
    EXPECT_TRUE(loaded.settings.discovery);
    EXPECT_TRUE(loaded.settings.control);
    EXPECT_FALSE(loaded.settings.insecureControl);
    EXPECT_EQ(loaded.settings.queueLimit, 5000u);
    EXPECT_EQ(loaded.settings.commandMaxAgeSeconds, 90);
}

TEST_F(StoredBrokerTest, NoFileGivesTheDefaultsAndAnUnusableUrlNoHost) {
    StoredBroker loaded = LoadStoredBroker();
    EXPECT_FALSE(loaded.enabled);
    EXPECT_EQ(loaded.settings.prefix, BrokerSettings().prefix);
    EXPECT_EQ(loaded.settings.queueLimit, BrokerSettings().queueLimit);
    EXPECT_EQ(loaded.settings.commandMaxAgeSeconds, 30);
    loaded.url = "ftp://nowhere";
    SaveStoredBroker(loaded);
    EXPECT_EQ(LoadStoredBroker().settings.host, "");
}

} // namespace
} // namespace loadpanel::mqtt
