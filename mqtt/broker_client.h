#pragma once
// One connection to a broker over libmosquitto. The network work runs on the client's own thread, so
// publishing never waits for the broker: a message goes into libmosquitto's queue and the loop thread sends
// it. QoS 1 messages stay queued while the broker is away and go out in order after the reconnect.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace loadpanel::mqtt {

struct MosquittoApi;

struct ClientOptions {
    std::string host;
    int port = 1883;
    int keepaliveSeconds = 30;
    std::string clientId;
    std::string username;
    std::string password; // held in memory only for the connection
    bool tls = false;
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    std::string statusTopic;                // "online" on each connect, "offline" at Stop and as the last will
    std::vector<std::string> subscriptions; // QoS 1, made again on each connect
    std::size_t queueLimit = 100000;        // bounded messages waiting for the broker
    int firstBackoffMs = 1000;              // reconnect after 1 s, then 2, 4 ... up to the most
    int maxBackoffMs = 30000;
    int connectTimeoutMs = 10000; // an attempt with no answer by then is given up and tried again
};

struct ClientEvents { // each called on the loop thread
    std::function<void(bool up, const std::string& why)> connection;
    // retained: the broker kept the message and hands it over on subscribing, so nobody sent it just now.
    std::function<void(const std::string& topic, const std::string& payload, bool retained)> message;
};

class BrokerClient {
public:
    BrokerClient(ClientOptions options, ClientEvents events);
    ~BrokerClient();
    BrokerClient(const BrokerClient&) = delete;
    BrokerClient& operator=(const BrokerClient&) = delete;

    // Starts the loop thread, which connects and keeps reconnecting. Gives why it cannot start, or "".
    std::string Start();

    // Queues a QoS 1 message. A bounded one is refused (false) while queueLimit messages wait for the
    // broker's acknowledgement; the others are always queued.
    bool Publish(const std::string& topic, const std::string& payload, bool retain, bool bounded);

    // Publishes "offline", waits up to drainMs for the queue to empty while connected, then disconnects
    // cleanly (so the broker sends no last will) and ends the loop thread.
    void Stop(int drainMs);

    bool Connected() const { return connected_; }
    std::size_t Waiting() const { return waiting_; }

private:
    void Loop();
    bool Stopping();
    void WaitBackoff();
    // The end of a connection attempt, said once per attempt: "cannot connect: ..." for one never made,
    // "connection lost: ..." for one that was up.
    void ReportDown(const std::string& why);
    std::string TakeLastError();
    void BeginAttempt();
    // Why the attempt under way has failed already, or "": a refused TCP connect, or no answer in time.
    std::string AttemptFailure();

    static void OnConnect(mosquitto* mosq, void* self, int rc);
    static void OnDisconnect(mosquitto* mosq, void* self, int rc);
    static void OnPublish(mosquitto* mosq, void* self, int mid);
    static void OnMessage(mosquitto* mosq, void* self, const mosquitto_message* message);
    static void OnLog(mosquitto* mosq, void* self, int level, const char* text);

    ClientOptions options_;
    ClientEvents events_;
    const MosquittoApi* api_ = nullptr;
    mosquitto* mosq_ = nullptr;
    std::thread thread_;

    std::mutex mutex_; // guards the members below it
    std::condition_variable wake_;
    bool stopping_ = false;
    int backoffMs_ = 0;
    std::string lastError_; // libmosquitto's last error line, a better reason than its error code
    bool upThisAttempt_ = false;
    bool reportedThisAttempt_ = false;
    std::chrono::steady_clock::time_point attemptStart_;

    std::atomic<bool> connected_{false};
    std::atomic<std::size_t> waiting_{0};
};

} // namespace loadpanel::mqtt
