// Passwords and TLS against a broker that asks for them. Each broker also has a plain listener, for the
// test's own mosquitto_sub.
#include "bench_support.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>

namespace loadpanel::mqtt::testing {
namespace {

constexpr std::int64_t kStartMs = 1'790'000'000'000;

// Creates a file that only its owner can read or write and returns its path. NewOnly makes opening
// fail if the name is already there, so each name can be used once per directory; a failure
// throws, which ends the test.
QString WritePrivate(const QTemporaryDir& dir, const char* name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
    file.write(text);
    file.close();
    ::chmod(path.toLocal8Bit().constData(), 0600);
    return path;
}

// The reason of each connection change, as the publisher tells it.
struct ConnectionLog {
    // Changes signalled before the log is attached are not in it, so it is made right after the
    // publisher, before the event loop runs again.
    explicit ConnectionLog(Publisher& publisher) {
        QObject::connect(&publisher, &Publisher::connectionChanged,
                         [this](bool up, const QString& why) { changes.push_back(up ? "up" : why.toStdString()); });
    }
    // Looks for a part of the text, so a reason may have more words around the piece that is asked
    // for.
    bool Has(const std::string& piece) const {
        for (const std::string& change : changes) {
            if (change.find(piece) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::vector<std::string> changes;
};

// The broker has two listeners: the open one for the test's subscriber, and one at authPort_ that
// wants a user and password. Both serve the same topics, so what a publisher sends through the
// second is seen through the first.
class PasswordBroker : public ::testing::Test {
protected:
    PasswordBroker()
        : authPort_(FreePort()), passwd_(dir_.filePath("passwd")),
          broker_({"allow_anonymous true", "listener " + QString::number(authPort_) + " 127.0.0.1",
                   "allow_anonymous false", "password_file " + PasswdFile()}) {}

    // Called while broker_ is being constructed, because the password file has to exist before the
    // broker reads it. It uses dir_ and passwd_, which are initialised earlier.
    QString PasswdFile() {
        if (RunTool("mosquitto_passwd", {"-c", "-b", passwd_, "bench7", "right horse"}) != 0) {
            throw std::runtime_error("mosquitto_passwd failed");
        }
        return passwd_;
    }

    BrokerSettings AuthSettings(const QByteArray& password, const char* file) {
        BrokerSettings settings = SettingsFor(broker_);
        settings.port = authPort_;
        settings.username = "bench7";
        // The file ends in a newline, which is not part of the password: the right one is accepted
        // although it is written this way. The file name must differ from call to call, as
        // WritePrivate refuses an existing file.
        settings.passwordFile = WritePrivate(dir_, file, password + "\n").toStdString();
        return settings;
    }

    // Members are initialised in this order, and broker_ needs all the others. The directory comes
    // first and so is removed last, after the broker has gone.
    QTemporaryDir dir_;
    int authPort_;
    QString passwd_;
    Broker broker_;
};

TEST_F(PasswordBroker, WrongPasswordIsRefusedAndTheRightOneIsTaken) {
    Feed feed;
    Subscriber sub(broker_.Port(), {"loadpanel/b1/#"});
    // The last argument is false wherever a test expects no connection at the start.
    auto wrong = StartedPublisher(AuthSettings("wrong horse", "wrong"), nullptr, false);
    ConnectionLog log(*wrong);
    feed.Publish(*wrong, 1, SampleMeasurement(kStartMs), kSamplePresets);
    ASSERT_TRUE(SpinUntil([&] { return log.Has("not authorised"); })) << broker_.Log().toStdString();
    EXPECT_FALSE(wrong->Connected());

    auto right = StartedPublisher(AuthSettings("right horse", "right"));
    feed.Publish(*right, 1, SampleMeasurement(kStartMs + 500), kSamplePresets);
    ASSERT_TRUE(sub.WaitForCount("loadpanel/b1/1/reading", 1));
    // That nothing more arrives cannot be waited for, so a stray reading from the refused
    // publisher gets 300 ms to show up.
    SpinUntil([] { return false; }, 300);
    const auto readings = sub.On("loadpanel/b1/1/reading");
    ASSERT_EQ(readings.size(), 1u); // none from the refused bench
    // The two publishers use the same topic, and only the time tells them apart: kStartMs would be
    // the refused one's reading.
    EXPECT_EQ(readings[0].Json().value("time_ms").toInteger(), kStartMs + 500);
    EXPECT_FALSE(right->Connected() && wrong->Connected());
}

TEST_F(PasswordBroker, PasswordFromTheEnvironmentAllowsControlAndIsNeverInTheLog) {
    BrokerSettings settings = AuthSettings("unused", "unused");
    // With the file path cleared, the environment is the only place the password can come from.
    settings.passwordFile.clear();
    settings.control = true;
    ::setenv(kPasswordVariable, "right horse", 1);
    // Declared before the publisher, which is given its address, so that it is destroyed after it.
    RecordingTarget target;
    Publisher publisher(settings, &target);
    QStringList lines;
    QObject::connect(&publisher, &Publisher::diagnosticLine, [&](const QString& line) { lines << line; });
    ASSERT_EQ(publisher.Start(), "");
    ::unsetenv(kPasswordVariable);
    ASSERT_TRUE(SpinUntil([&] { return publisher.Connected(); }));
    EXPECT_EQ(publisher.Control(), ControlMode::On); // a password makes control safe enough
    // Stopping first puts the lines of the disconnect under the check as well.
    publisher.Stop();
    // Without any line the loop below would pass having checked nothing.
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines) {
        // One word of the password is enough for a match, so a partly shown password fails too.
        EXPECT_FALSE(line.contains("horse")) << line.toStdString();
    }
}

// A CA, a server certificate for 127.0.0.1 and a client certificate, made by openssl for the test.
class TlsBroker : public ::testing::Test {
protected:
    // The braced list is evaluated from left to right, and that order matters: Make("ca") must
    // have written the CA and its key before Make("server") signs with them. The server's key has
    // no call of its own, as Make leaves it beside the certificate.
    TlsBroker()
        : tlsPort_(FreePort()), broker_({"allow_anonymous true", "listener " + QString::number(tlsPort_) + " 127.0.0.1",
                                         "allow_anonymous true", "cafile " + Make("ca"), "certfile " + Make("server"),
                                         "keyfile " + dir_.filePath("server.key"), "require_certificate true"}) {}

    // "ca" a self-signed CA, "other-ca" another, any other name a certificate the CA signs.
    QString Make(const QString& name) {
        // A certificate made earlier is used again, so asking twice for a name neither replaces
        // its key nor trips over the existing .ext file.
        if (QFile::exists(dir_.filePath(name + ".crt"))) {
            return dir_.filePath(name + ".crt");
        }
        const QString key = dir_.filePath(name + ".key");
        const QString crt = dir_.filePath(name + ".crt");
        // -nodes leaves the key without a passphrase, as nobody is there to type one.
        const QStringList newKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key};
        QString output;
        // The ending decides the kind, so an ordinary certificate must not have a name that ends
        // in "ca".
        if (name.endsWith("ca")) {
            if (RunTool("openssl",
                        QStringList{"req", "-x509"} + newKey +
                            QStringList{"-out", crt, "-days", "2", "-subj", "/CN=loadpanel test " + name},
                        &output) != 0) {
                throw std::runtime_error("openssl: " + output.toStdString());
            }
            return crt;
        }
        const QString csr = dir_.filePath(name + ".csr");
        // The address is checked against the subjectAltName. The common name is just the file's
        // name and would not match 127.0.0.1.
        const QString extensions = WritePrivate(dir_, qPrintable(name + ".ext"), "subjectAltName=IP:127.0.0.1\n");
        // First the signing request, then the CA's signature on it. The second command is skipped
        // if the first fails, and the output of the failed one goes into the exception.
        if (RunTool("openssl", QStringList{"req"} + newKey + QStringList{"-out", csr, "-subj", "/CN=" + name},
                    &output) != 0 ||
            RunTool("openssl",
                    {"x509", "-req", "-in", csr, "-CA", dir_.filePath("ca.crt"), "-CAkey", dir_.filePath("ca.key"),
                     "-CAcreateserial", "-out", crt, "-days", "2", "-extfile", extensions},
                    &output) != 0) {
            throw std::runtime_error("openssl: " + output.toStdString());
        }
        return crt;
    }

    BrokerSettings TlsSettings(const QString& ca, bool withClientCertificate) {
        BrokerSettings settings = SettingsFor(broker_);
        settings.port = tlsPort_;
        settings.tls = true;
        settings.caFile = ca.toStdString();
        if (withClientCertificate) {
            settings.certFile = Make("bench-client").toStdString();
            settings.keyFile = dir_.filePath("bench-client.key").toStdString();
        }
        return settings;
    }

    QTemporaryDir dir_;
    int tlsPort_;
    Broker broker_;
};

TEST_F(TlsBroker, ConnectsWithTheCaAndAClientCertificateOnly) {
    Feed feed;
    Subscriber sub(broker_.Port(), {"loadpanel/b1/#"});
    auto good = StartedPublisher(TlsSettings(dir_.filePath("ca.crt"), true));
    feed.Publish(*good, 1, SampleMeasurement(kStartMs), kSamplePresets);
    ASSERT_TRUE(sub.WaitForCount("loadpanel/b1/1/reading", 1));

    // Each refused publisher differs from the good one in a single point. This one has a valid
    // client certificate but the wrong CA, so it is the publisher that rejects the server; the
    // next has the right CA but no certificate, so the broker rejects it.
    auto strangerCa = StartedPublisher(TlsSettings(Make("other-ca"), true), nullptr, false);
    ConnectionLog strangerLog(*strangerCa);
    auto noCertificate = StartedPublisher(TlsSettings(dir_.filePath("ca.crt"), false), nullptr, false);
    ConnectionLog noCertificateLog(*noCertificate);
    ASSERT_TRUE(SpinUntil([&] { return strangerLog.Has("certificate verify failed"); }));
    // Any first change will do, as the wording for a missing certificate is not fixed here. The
    // check for "up" below makes sure that the change was not a connection.
    ASSERT_TRUE(SpinUntil([&] { return !noCertificateLog.changes.empty(); }));
    EXPECT_FALSE(strangerCa->Connected());
    EXPECT_FALSE(noCertificate->Connected());
    EXPECT_FALSE(noCertificateLog.Has("up"));
}

} // namespace
} // namespace loadpanel::mqtt::testing
