#include "bus.h"

#include "reply_length.h"

#include <algorithm>
#include <stdexcept>

namespace loadpanel::session {

using protocol::Frame;
using protocol::ReplyVerdict;

namespace {
// No reply is longer than the read-block reply, so one byte more can only be refused, whatever follows. Keeping no
// more than that stops a line that talks on from growing it without bound.
constexpr int kReceiveLimit = static_cast<int>(protocol::kReadBlockReplyLength / 3) + 1;

const std::uint8_t* Data(const QByteArray& bytes) {
    return reinterpret_cast<const std::uint8_t*>(bytes.constData());
}
} // namespace

BusReply::BusReply(Frame request, BusPolicy policy, QObject* parent)
    : QObject(parent), request_(std::move(request)), policy_(policy) {}

Bus::Bus(Link& link, Clock& clock, QObject* parent) : QObject(parent), link_(link), clock_(clock) {
    wait_.setSingleShot(true);
    wait_.setTimerType(Qt::PreciseTimer);
    connect(&wait_, &QTimer::timeout, this, &Bus::OnWaitOver);
    // A zero timer, not a posted call: it fires at the event loop's next pass without waking it through a
    // write of its own, which would cost every exchange a system call.
    deliver_.setSingleShot(true);
    deliver_.setInterval(0);
    connect(&deliver_, &QTimer::timeout, this, &Bus::Deliver);
    connect(&link_, &Link::bytesReceived, this, &Bus::OnBytes);
    // Either way the port is closed and no reply can come.
    connect(&link_, &Link::deviceLost, this, &Bus::OnLinkGone);
    connect(&link_, &Link::portFailed, this, &Bus::OnLinkGone);
}

BusReply* Bus::Submit(const Frame& frame, const BusPolicy& policy) {
    auto* reply = new BusReply(frame, policy, this);
    queue_.push_back(reply);
    // An idle line sends at once; a report always waits for the event loop, so none comes from inside this call.
    StartNext();
    return reply;
}

void Bus::Deliver() {
    std::vector<BusReply*> reports;
    reports.swap(reported_);
    for (BusReply* reply : reports) {
        emit reply->finished();
        delete reply;
    }
    StartNext();
}

void Bus::StartNext() {
    if (current_ != nullptr || queue_.empty()) {
        return;
    }
    current_ = queue_.front();
    queue_.pop_front();
    Send();
}

void Bus::Send() {
    BusReply* reply = current_;
    if (lost_) {
        Fail(BusReply::Outcome::DeviceLost);
        return;
    }
    // Whatever the line holds now (the late end of an earlier reply, stray bytes) is no part of this reply:
    // taken in while nothing listens, it is dropped.
    listening_ = false;
    link_.TakeWaitingInput();
    if (lost_) {
        Fail(BusReply::Outcome::DeviceLost);
        return;
    }
    reply->bytes_.clear();
    ++reply->tries_;
    if (!link_.Send(reply->request_)) {
        Fail(lost_ ? BusReply::Outcome::DeviceLost : BusReply::Outcome::Refused);
        return;
    }
    listening_ = true;
    if (reply->policy_.end != BusPolicy::End::WhenChecked) {
        wait_.start(reply->policy_.waitMs);
    }
}

void Bus::Fail(BusReply::Outcome outcome) {
    if (current_->policy_.end == BusPolicy::End::WhenChecked) {
        // Its owner's check reports it, at the time it always does.
        listening_ = false;
        current_->failed_ = outcome;
        return;
    }
    End(outcome, ReplyVerdict::NoReply);
}

void Bus::Check(BusReply* reply) {
    if (reply == nullptr || reply != current_ || reply->policy_.end != BusPolicy::End::WhenChecked) {
        throw std::logic_error("Bus::Check: not the exchange that awaits its check");
    }
    // A reply that is in the port is judged whole, even when its receive event has not come yet.
    link_.TakeWaitingInput();
    listening_ = false;
    current_ = nullptr;
    const auto* data = Data(reply->bytes_);
    const auto count = static_cast<std::size_t>(reply->bytes_.size());
    reply->outcome_ = reply->failed_ == BusReply::Outcome::Pending ? BusReply::Outcome::Complete : reply->failed_;
    reply->verdict_ = protocol::JudgeReply(reply->request_, data, count);
    reply->endedMs_ = clock_.NowMs();
    emit reply->finished();
    delete reply;
    StartNext();
}

void Bus::Withdraw(BusReply* reply) {
    if (reply == current_) {
        wait_.stop();
        listening_ = false;
        current_ = nullptr;
    } else if (const auto queued = std::find(queue_.begin(), queue_.end(), reply); queued != queue_.end()) {
        queue_.erase(queued);
    } else {
        throw std::logic_error("Bus::Withdraw: not a frame waiting or in progress");
    }
    delete reply;
    StartNext();
}

void Bus::OnBytes(const QByteArray& bytes) {
    if (!listening_) {
        return;
    }
    QByteArray& kept = current_->bytes_;
    kept.append(bytes.left(std::max(0, kReceiveLimit - static_cast<int>(kept.size()))));
    if (current_->policy_.end == BusPolicy::End::WhenComplete &&
        protocol::ReplyComplete(current_->request_, Data(kept), static_cast<std::size_t>(kept.size()))) {
        wait_.stop();
        End(BusReply::Outcome::Complete,
            protocol::JudgeExchange(current_->request_, Data(kept), static_cast<std::size_t>(kept.size())));
    }
}

void Bus::OnWaitOver() {
    if (!listening_) {
        return;
    }
    // A reply that is in the port is judged whole, even when its receive event has not come yet.
    const BusReply* reply = current_;
    const int tries = reply->tries_;
    link_.TakeWaitingInput();
    if (!listening_ || current_ != reply || reply->tries_ != tries) {
        return; // the bytes just taken ended it
    }
    const QByteArray& kept = current_->bytes_;
    const auto* data = Data(kept);
    const auto count = static_cast<std::size_t>(kept.size());
    if (protocol::ReplyComplete(current_->request_, data, count)) {
        End(BusReply::Outcome::Complete, protocol::JudgeExchange(current_->request_, data, count));
        return;
    }
    End(BusReply::Outcome::TimedOut, protocol::JudgeExchange(current_->request_, data, count));
}

void Bus::OnLinkGone() {
    lost_ = true;
    if (listening_) {
        wait_.stop();
        Fail(BusReply::Outcome::DeviceLost);
    }
}

void Bus::End(BusReply::Outcome outcome, ReplyVerdict verdict) {
    BusReply* reply = current_;
    listening_ = false;
    const bool failed = outcome != BusReply::Outcome::Complete || verdict != ReplyVerdict::Accepted;
    const bool again = failed && reply->policy_.read && !lost_ && outcome != BusReply::Outcome::Refused &&
                       reply->tries_ <= reply->policy_.retries;
    if (again) {
        Send();
        return;
    }
    current_ = nullptr;
    Report(reply, outcome, verdict);
}

void Bus::Report(BusReply* reply, BusReply::Outcome outcome, ReplyVerdict verdict) {
    reply->outcome_ = outcome;
    reply->verdict_ = verdict;
    reply->endedMs_ = clock_.NowMs();
    // From the event loop, as is the next frame's start: so that the caller of Submit has connected to it, and
    // so that its handler, which may submit again at once, never runs inside the port's notice of received bytes.
    reported_.push_back(reply);
    deliver_.start();
}

} // namespace loadpanel::session
