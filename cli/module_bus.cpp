/*
 * Sends one request at a time over the session's exchange layer and waits in a local event loop
 * until the reply is whole, the port is lost or the time is up. Read and Write both go through
 * Once, which has Classify turn the two transcripts into a Failure and FailureMessage put it into
 * words. The link's signals set deviceLost_, and until PortReopened clears it each request fails
 * without being sent.
 */
#include "module_bus.h"

#include "reply.h"
#include "reply_length.h"
#include "transcript.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

namespace loadpanel::cli {

namespace {

using protocol::kTranscriptGroupWidth;
using protocol::ReplyVerdict;

// The first two characters of a transcript are the address byte in hex: "0A..." gives 0 * 16 + 10
// = 10. A shorter text gives -1, which no real address equals.
int AddressOf(const std::string& transcript) {
    return transcript.size() >= 2 ? protocol::HexDigitValue(transcript[0]) * 16 + protocol::HexDigitValue(transcript[1])
                                  : -1;
}

std::string ModuleName(const std::string& sendText) {
    const int address = AddressOf(sendText);
    return address == protocol::kBroadcastAddress ? std::string("the modules (broadcast)")
                                                  : "module " + std::to_string(address);
}

// The order of the tests decides the verdict: a refusal is looked for before JudgeReply, so that
// it is told as an exception with its code and not as a reply that does not fit.
Failure Classify(const protocol::Frame& request, const std::string& sendText, const std::string& receiveText,
                 bool complete) {
    if (receiveText.empty()) {
        return Failure::NoReply;
    }
    if (protocol::ExceptionCodeOf(sendText, receiveText)) {
        return Failure::Exception;
    }
    const ReplyVerdict verdict = protocol::JudgeReply(sendText, receiveText);
    if (verdict == ReplyVerdict::Accepted) {
        return Failure::None;
    }
    if (complete) {
        // A whole frame with a good CRC: from another module, or not an answer to this request.
        return AddressOf(receiveText) != AddressOf(sendText) ? Failure::WrongAddress : Failure::BadReply;
    }
    if (verdict == ReplyVerdict::BadCrc) {
        return Failure::BadCrc;
    }
    // A transcript holds one group of fixed width per byte, so the division gives the byte count.
    // Fewer bytes than this request's reply should have means it was cut short; otherwise its
    // content is wrong.
    return receiveText.size() / kTranscriptGroupWidth < protocol::ReplyLengthFor(request) ? Failure::Incomplete
                                                                                          : Failure::BadReply;
}

} // namespace

std::string FailureMessage(Failure failure, const std::string& sendText, const std::string& receiveText,
                           int timeoutMs) {
    const std::string module = ModuleName(sendText);
    const std::size_t bytes = receiveText.size() / kTranscriptGroupWidth;
    switch (failure) {
    case Failure::None:
        return "";
    case Failure::NoReply:
        return "no reply from " + module + " within " + std::to_string(timeoutMs) + " ms";
    case Failure::Incomplete:
        return "incomplete reply from " + module + " (" + std::to_string(bytes) + " bytes: " + receiveText + ")";
    case Failure::BadCrc:
        return "bad CRC in the reply from " + module + " (" + receiveText + ")";
    case Failure::Exception: {
        const auto code = protocol::ExceptionCodeOf(sendText, receiveText);
        return module + " refused the request: exception " + std::to_string(code.value_or(0)) + " (" +
               protocol::ExceptionText(code.value_or(0)) + ")";
    }
    case Failure::WrongAddress:
        return "a reply from address " + std::to_string(AddressOf(receiveText)) + " when " + module + " was asked";
    case Failure::BadReply:
        return "a reply from " + module + " that does not answer the request (" + receiveText + ")";
    case Failure::DeviceLost:
        return "the device went away";
    case Failure::SendFailed:
        return "the port would not take the request";
    }
    return "";
}

// The two connections below name no receiver object, so they last as long as the link does, and
// the bus must stay alive while the link can still signal.
ModuleBus::ModuleBus(session::Link& link, session::Exchange& exchange, int timeoutMs, int retries)
    : link_(link), exchange_(exchange), timeoutMs_(timeoutMs), retries_(retries) {
    // Either way the port is closed and no reply can come.
    QObject::connect(&link, &session::Link::deviceLost, [this] { deviceLost_ = true; });
    QObject::connect(&link, &session::Link::portFailed, [this] { deviceLost_ = true; });
}

// With retries_ at 1 a read is sent at most twice, and the last answer is the one returned. Any
// failure is tried again, a refusal by the module too, but not once the device is gone.
Answer ModuleBus::Read(const protocol::Frame& request) {
    Answer answer = Once(request);
    for (int retry = 0; retry < retries_ && !answer.ok() && !deviceLost_; ++retry) {
        answer = Once(request);
    }
    return answer;
}

Answer ModuleBus::Write(const protocol::Frame& request) {
    return Once(request);
}

Answer ModuleBus::Once(const protocol::Frame& request) {
    Answer answer;
    // Whatever the line still holds (the late end of an earlier reply, stray bytes) is not this reply.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Checked after the events above have run, since they may be what reports the loss.
    if (deviceLost_) {
        answer.failure = Failure::DeviceLost;
    } else if (!exchange_.Send(request)) {
        answer.failure = Failure::SendFailed;
    } else {
        QEventLoop wait;
        QTimer timeout;
        timeout.setSingleShot(true);
        timeout.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timeout, &QTimer::timeout, &wait, &QEventLoop::quit);
        bool complete = false;
        const QMetaObject::Connection arrivals =
            QObject::connect(&exchange_, &session::Exchange::bytesArrived, &wait, [&] {
                // Bytes may come in pieces, so the whole transcript so far is judged at each
                // arrival.
                if (protocol::ReplyComplete(exchange_.SendText(), exchange_.ReceiveText())) {
                    complete = true;
                    wait.quit();
                }
            });
        QObject::connect(&link_, &session::Link::deviceLost, &wait, &QEventLoop::quit);
        QObject::connect(&link_, &session::Link::portFailed, &wait, &QEventLoop::quit);
        // One limit for the whole exchange: arriving bytes do not start it again.
        timeout.start(timeoutMs_);
        wait.exec();
        QObject::disconnect(arrivals);
        // A lost device outranks whatever bytes came before the loss.
        answer.failure = deviceLost_ ? Failure::DeviceLost
                                     : Classify(request, exchange_.SendText(), exchange_.ReceiveText(), complete);
    }
    // Stamped on failed answers too, so the time alone does not show that a reply was accepted.
    answer.acceptedMs = QDateTime::currentMSecsSinceEpoch();
    if (answer.ok()) {
        answer.reply = exchange_.ReceiveText();
    } else {
        answer.message = FailureMessage(answer.failure, exchange_.SendText(), exchange_.ReceiveText(), timeoutMs_);
    }
    return answer;
}

} // namespace loadpanel::cli
