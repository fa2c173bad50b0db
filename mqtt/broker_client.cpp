/*
 * Keeps a libmosquitto connection alive from one thread, which makes an attempt, drives the
 * library's loop, reports a failure, waits and tries again. Publish and Stop are called from
 * outside that thread, while the static callbacks bring the library's events back to the object.
 * The mutex guards the state of the attempt, and the condition variable wakes both the backoff
 * wait and the drain in Stop. waiting_ goes up in Publish and down in OnPublish, so it tells when
 * the queue has been acknowledged.
 */
#include "broker_client.h"

#include "mosquitto_api.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <utility>

namespace loadpanel::mqtt {

namespace {

constexpr int kLoopTimeoutMs = 1000;
constexpr const char* kOnline = "online";
constexpr const char* kOffline = "offline";

int Length(const std::string& text) {
    return static_cast<int>(text.size());
}

// libmosquitto takes null, not an empty string, for a setting that is not given.
const char* OrNull(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

} // namespace

BrokerClient::BrokerClient(ClientOptions options, ClientEvents events)
    : options_(std::move(options)), events_(std::move(events)) {
    std::string missing;
    api_ = Mosquitto(missing);
    if (api_ == nullptr) {
        throw std::logic_error("BrokerClient without its library: " + missing); // the publisher checks first
    }
    // The object's address is what the callbacks get back as self, so it must not move while mosq_
    // exists. The true asks for a clean session.
    mosq_ = api_->create(OrNull(options_.clientId), true, this);
    if (mosq_ == nullptr) {
        throw std::runtime_error("mosquitto_new failed");
    }
    backoffMs_ = options_.firstBackoffMs;
}

BrokerClient::~BrokerClient() {
    // The loop thread uses mosq_, so it must be joined before the handle is destroyed. With 0 ms
    // the "offline" message is queued but not waited for.
    Stop(0);
    api_->destroy(mosq_);
    options_.password.assign(options_.password.size(), '\0');
}

std::string BrokerClient::Start() {
    if (thread_.joinable()) {
        throw std::logic_error("BrokerClient started twice");
    }
    // Tells the library that several threads call it, which it cannot know because its own loop
    // thread is not used.
    api_->threaded_set(mosq_, true);
    // Callbacks, credentials, TLS and last will must all be in place before the thread connects.
    // An early return leaves no thread behind, so Stop then has nothing to do.
    api_->connect_callback_set(mosq_, &BrokerClient::OnConnect);
    api_->disconnect_callback_set(mosq_, &BrokerClient::OnDisconnect);
    api_->publish_callback_set(mosq_, &BrokerClient::OnPublish);
    api_->message_callback_set(mosq_, &BrokerClient::OnMessage);
    api_->log_callback_set(mosq_, &BrokerClient::OnLog);
    if (!options_.username.empty() &&
        api_->username_pw_set(mosq_, options_.username.c_str(), OrNull(options_.password)) != MOSQ_ERR_SUCCESS) {
        return "the user name or password cannot be used";
    }
    if (options_.tls) {
        if (api_->tls_set(mosq_, options_.caFile.c_str(), nullptr, OrNull(options_.certFile), OrNull(options_.keyFile),
                          nullptr) != MOSQ_ERR_SUCCESS) {
            return "the CA file, certificate or key cannot be used";
        }
    }
    if (!options_.statusTopic.empty() &&
        api_->will_set(mosq_, options_.statusTopic.c_str(), Length(kOffline), kOffline, 1, true) != MOSQ_ERR_SUCCESS) {
        return "the status topic " + options_.statusTopic + " cannot carry a last will";
    }
    thread_ = std::thread([this] { Loop(); });
    return "";
}

bool BrokerClient::Publish(const std::string& topic, const std::string& payload, bool retain, bool bounded) {
    // waiting_ counts unbounded messages too, so these also use up room for bounded ones.
    if (bounded && waiting_ >= options_.queueLimit) {
        return false;
    }
    ++waiting_; // before the call: the acknowledgement may come before it returns
    const int rc = api_->publish(mosq_, nullptr, topic.c_str(), Length(payload), payload.data(), 1, retain);
    // Without a connection libmosquitto still queues a QoS 1 message and sends it after the reconnect.
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) {
        // No acknowledgement will come for a message the library did not take, so the count is
        // undone. The three codes below mean that the topic or payload itself is unusable, and
        // those throw; other failures return false.
        --waiting_;
        if (rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_PAYLOAD_SIZE || rc == MOSQ_ERR_MALFORMED_UTF8) {
            throw std::invalid_argument("cannot publish to " + topic + ": " + api_->strerror(rc));
        }
        return false;
    }
    return true;
}

void BrokerClient::Stop(int drainMs) {
    if (!thread_.joinable()) {
        return;
    }
    if (connected_ && !options_.statusTopic.empty()) {
        // Sent before stopping_ is set, because the loop thread has to keep running to deliver it.
        // It is unbounded, so a full queue cannot refuse it.
        Publish(options_.statusTopic, kOffline, true, false);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(drainMs);
        std::unique_lock lock(mutex_);
        // OnPublish wakes this wait as acknowledgements arrive, and ReportDown wakes it when the
        // connection goes, since nothing more would drain then.
        wake_.wait_until(lock, until, [this] { return waiting_ == 0 || !connected_; });
    }
    {
        std::lock_guard lock(mutex_);
        // Must be set before the disconnect, so that OnDisconnect and Loop take the closing for an
        // intended end and neither report it nor reconnect.
        stopping_ = true;
    }
    wake_.notify_all();
    api_->disconnect(mosq_);
    thread_.join();
    connected_ = false;
}

bool BrokerClient::Stopping() {
    // The mutex is not recursive, so this must not be called with it held.
    std::lock_guard lock(mutex_);
    return stopping_;
}

void BrokerClient::Loop() {
    BeginAttempt();
    // Success here means only that the attempt has begun; OnConnect tells whether the broker
    // accepted it. rc carries the latest result from one round to the next.
    int rc = api_->connect_async(mosq_, options_.host.c_str(), options_.port, options_.keepaliveSeconds);
    while (!Stopping()) {
        std::string failed;
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = api_->loop(mosq_, kLoopTimeoutMs, 1);
            if (rc == MOSQ_ERR_SUCCESS) {
                // The loop call can succeed while the connection is still being made, so a stalled
                // or refused attempt has to be looked for separately.
                failed = AttemptFailure();
                if (failed.empty()) {
                    continue;
                }
            }
        }
        if (Stopping()) {
            break;
        }
        if (failed.empty()) {
            failed = TakeLastError();
        }
        // The reason comes from AttemptFailure first, then the library's last error line, then its
        // code. After AttemptFailure rc still says success, so its text would mislead.
        ReportDown(failed.empty() ? std::string(api_->strerror(rc)) : failed);
        WaitBackoff();
        if (Stopping()) {
            break;
        }
        // Clears the report flags and restarts the timeout clock before the new attempt can
        // produce any event.
        BeginAttempt();
        rc = api_->reconnect_async(mosq_);
    }
}

void BrokerClient::BeginAttempt() {
    std::lock_guard lock(mutex_);
    upThisAttempt_ = false;
    reportedThisAttempt_ = false;
    attemptStart_ = std::chrono::steady_clock::now();
}

std::string BrokerClient::AttemptFailure() {
    {
        std::lock_guard lock(mutex_);
        if (upThisAttempt_ || reportedThisAttempt_) {
            return "";
        }
    }
    // Over TLS libmosquitto notices a refused connect only at its keepalive, spinning meanwhile; the socket
    // says so at once.
    const int fd = api_->socket(mosq_);
    // Reading SO_ERROR also clears it, so a later call may find 0 for the same failed socket; the
    // hang-up test below catches that case.
    int error = 0;
    socklen_t size = sizeof error;
    if (fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error != 0) {
        return std::strerror(error);
    }
    // Once the error has been taken, a socket whose connect failed hangs up without ever having had a peer.
    pollfd hangUp{fd, POLLOUT, 0};
    sockaddr_storage peer{};
    socklen_t peerSize = sizeof peer;
    // A socket still connecting has no peer either, so the hang-up is required as well.
    // getpeername comes last because errno must be read straight after it.
    if (fd >= 0 && ::poll(&hangUp, 1, 0) == 1 && (hangUp.revents & (POLLHUP | POLLERR)) != 0 &&
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 && errno == ENOTCONN) {
        return "the connection was refused or closed";
    }
    if (std::chrono::steady_clock::now() - attemptStart_ >= std::chrono::milliseconds(options_.connectTimeoutMs)) {
        return "no answer from the broker within " + std::to_string(options_.connectTimeoutMs / 1000) + " s";
    }
    return "";
}

std::string BrokerClient::TakeLastError() {
    std::lock_guard lock(mutex_);
    // Emptied on reading, so an old error is not given as the reason for a later failure.
    return std::exchange(lastError_, {});
}

void BrokerClient::WaitBackoff() {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(backoffMs_), [this] { return stopping_; });
    // With the default options the waits run 1, 2, 4, 8, 16 and then 30 s, until OnConnect sets
    // the first value again. Stop cuts a wait short.
    backoffMs_ = std::min(backoffMs_ * 2, options_.maxBackoffMs);
}

void BrokerClient::ReportDown(const std::string& why) {
    connected_ = false;
    std::string text;
    {
        std::lock_guard lock(mutex_);
        // One failure can arrive twice, from a callback and then from Loop when the library's loop
        // returns its error; the first report wins.
        if (reportedThisAttempt_) {
            return;
        }
        reportedThisAttempt_ = true;
        text = why.rfind("the broker refused", 0) == 0 ? why
               : upThisAttempt_                        ? "connection lost: " + why
                                                       : "cannot connect: " + why;
    }
    wake_.notify_all();
    if (events_.connection) {
        // Called after the mutex is released, so a slow handler does not hold up threads that need
        // it.
        events_.connection(false, text);
    }
}

void BrokerClient::OnConnect(mosquitto* mosq, void* self, int rc) {
    auto* client = static_cast<BrokerClient*>(self);
    if (rc != 0) {
        client->ReportDown(std::string("the broker refused the connection: ") + client->api_->connack_string(rc));
        return;
    }
    {
        std::lock_guard lock(client->mutex_);
        // Only an accepted connection resets the backoff; a refusal by the broker keeps it
        // growing.
        client->backoffMs_ = client->options_.firstBackoffMs;
        client->lastError_.clear();
        client->upThisAttempt_ = true;
    }
    // The broker keeps no subscriptions across a clean session, so they are made again here.
    for (const std::string& topic : client->options_.subscriptions) {
        client->api_->subscribe(mosq, nullptr, topic.c_str(), 1);
    }
    if (!client->options_.statusTopic.empty()) {
        client->Publish(client->options_.statusTopic, kOnline, true, false);
    }
    // Set after "online" is queued: Stop sends "offline" only when this is true, so the two cannot
    // be queued in reverse.
    client->connected_ = true;
    if (client->events_.connection) {
        client->events_.connection(true, "");
    }
}

void BrokerClient::OnDisconnect(mosquitto*, void* self, int rc) {
    auto* client = static_cast<BrokerClient*>(self);
    if (client->Stopping()) {
        client->connected_ = false;
        return;
    }
    std::string why = client->TakeLastError();
    if (why.empty()) {
        why = rc == 0 ? "disconnected" : client->api_->strerror(rc);
    }
    client->ReportDown(why);
}

void BrokerClient::OnPublish(mosquitto*, void* self, int) {
    auto* client = static_cast<BrokerClient*>(self);
    {
        // The count changes under the mutex so that Stop cannot miss the wake between testing its
        // condition and going to sleep.
        std::lock_guard lock(client->mutex_);
        --client->waiting_;
    }
    client->wake_.notify_all();
}

void BrokerClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* client = static_cast<BrokerClient*>(self);
    if (!client->events_.message || message->topic == nullptr) {
        return;
    }
    std::string payload;
    if (message->payload != nullptr && message->payloadlen > 0) {
        // Copied by length, since a payload may hold zero bytes and has no terminator; the
        // library's message lasts only for this callback.
        payload.assign(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen));
    }
    client->events_.message(message->topic, payload, message->retain);
}

void BrokerClient::OnLog(mosquitto*, void* self, int level, const char* text) {
    if ((level & MOSQ_LOG_ERR) != 0 && text != nullptr) {
        auto* client = static_cast<BrokerClient*>(self);
        // The library may log from inside its own calls, so none of those may be made while
        // holding the mutex.
        std::lock_guard lock(client->mutex_);
        client->lastError_ = text;
    }
}

} // namespace loadpanel::mqtt
