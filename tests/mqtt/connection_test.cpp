// Connecting: every failed attempt said once and promptly, over TLS too; one bench name in two places.
#include "bench_support.h"
#include "broker_client.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace loadpanel::mqtt::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A port that takes TCP connections (the kernel completes them) and never says a word.
class SilentListener {
public:
    SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            throw std::runtime_error("no listening socket");
        }
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    int Port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

struct Down {
    Clock::duration at;
    std::string why;
};

// A client on a port nothing listens on, retried quickly; what it reports for the first ms.
std::vector<Down> FailuresFor(ClientOptions options, int ms) {
    options.host = "127.0.0.1";
    options.port = FreePort();
    options.firstBackoffMs = 200;
    options.maxBackoffMs = 400;
    std::mutex mutex;
    std::vector<Down> downs;
    const Clock::time_point start = Clock::now();
    ClientEvents events;
    events.connection = [&](bool up, const std::string& why) {
        std::lock_guard lock(mutex);
        downs.push_back({Clock::now() - start, up ? "up" : why});
    };
    {
        BrokerClient client(options, events);
        EXPECT_EQ(client.Start(), "");
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        client.Stop(0);
    }
    return downs;
}

void ExpectOnceForEachAttempt(const std::vector<Down>& downs) {
    // Attempts come at least a backoff (200 ms) apart; two reports closer than that are one attempt said twice.
    ASSERT_GE(downs.size(), 3u) << "an attempt went unreported";
    for (std::size_t i = 0; i < downs.size(); ++i) {
        SCOPED_TRACE(downs[i].why);
        EXPECT_EQ(downs[i].why.rfind("cannot connect: ", 0), 0u) << "no connection was ever made";
        if (i > 0) {
            EXPECT_GE(downs[i].at - downs[i - 1].at, std::chrono::milliseconds(150));
        }
    }
}

TEST(ConnectionTest, EachFailedAttemptIsSaidOnce) {
    const std::vector<Down> downs = FailuresFor({}, 2500);
    ExpectOnceForEachAttempt(downs);
    EXPECT_NE(downs[0].why.find("refused"), std::string::npos) << downs[0].why;
}

TEST(ConnectionTest, TlsToABrokerThatIsDownIsSaidAtOnceForEachAttempt) {
    QTemporaryDir dir;
    const QString ca = dir.filePath("ca.crt");
    QString output;
    ASSERT_EQ(RunTool("openssl",
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                       dir.filePath("ca.key"), "-out", ca, "-days", "2", "-subj", "/CN=loadpanel test ca"},
                      &output),
              0)
        << output.toStdString();
    ClientOptions options;
    options.tls = true;
    options.caFile = ca.toStdString();
    options.connectTimeoutMs = 60000; // only the socket's own word can make the reports come in time
    ExpectOnceForEachAttempt(FailuresFor(options, 2500));
}

TEST(ConnectionTest, NoAnswerWithinTheConnectTimeoutIsAFailedAttempt) {
    // A listening socket that never answers: TCP connects, the broker's CONNACK never comes.
    SilentListener silent;
    ClientOptions options;
    options.host = "127.0.0.1";
    options.port = silent.Port();
    options.connectTimeoutMs = 1000;
    options.firstBackoffMs = 200;
    std::mutex mutex;
    std::vector<std::string> downs;
    ClientEvents events;
    events.connection = [&](bool, const std::string& why) {
        std::lock_guard lock(mutex);
        downs.push_back(why);
    };
    BrokerClient client(options, events);
    ASSERT_EQ(client.Start(), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    client.Stop(0);
    ASSERT_FALSE(downs.empty());
    EXPECT_NE(downs[0].find("no answer from the broker within 1 s"), std::string::npos) << downs[0];
}

// Two benches under one name: each keeps its own connection (ids differ), and the later one is warned.
TEST(ConnectionTest, ABenchNameAlreadyOnlineIsWarnedAboutAndBothStayConnected) {
    Broker broker;
    auto first = StartedPublisher(SettingsFor(broker, "shared"));
    QStringList firstLines;
    QObject::connect(first.get(), &Publisher::diagnosticLine, [&](const QString& line) { firstLines << line; });
    int firstWarned = 0;
    QObject::connect(first.get(), &Publisher::benchInUse, [&] { ++firstWarned; });

    auto second = std::make_unique<Publisher>(SettingsFor(broker, "shared"), nullptr);
    QStringList secondLines;
    QObject::connect(second.get(), &Publisher::diagnosticLine, [&](const QString& line) { secondLines << line; });
    ASSERT_EQ(second->Start(), "");
    ASSERT_TRUE(SpinUntil([&] { return !secondLines.filter("already online").isEmpty(); }))
        << secondLines.join("\n").toStdString();
    EXPECT_TRUE(secondLines.filter("already online")[0].contains("shared"));

    auto other = std::make_unique<Publisher>(SettingsFor(broker, "elsewhere"), nullptr);
    QStringList otherLines;
    QObject::connect(other.get(), &Publisher::diagnosticLine, [&](const QString& line) { otherLines << line; });
    ASSERT_EQ(other->Start(), "");
    ASSERT_TRUE(SpinUntil([&] { return other->Connected(); }));

    SpinUntil([] { return false; }, 1500); // a shared client id would have the broker drop one by now
    EXPECT_TRUE(first->Connected());
    EXPECT_TRUE(second->Connected());
    EXPECT_TRUE(firstLines.filter("127.0.0.1").isEmpty()) << firstLines.join("\n").toStdString();
    EXPECT_EQ(firstWarned, 0);
    EXPECT_TRUE(otherLines.filter("already online").isEmpty());
}

} // namespace
} // namespace loadpanel::mqtt::testing
