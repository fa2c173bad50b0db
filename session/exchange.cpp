#include "exchange.h"

#include "transcript.h"

#include <algorithm>

namespace loadpanel::session {

using protocol::AppendTranscript;
using protocol::Frame;
using protocol::kReadBlockReplyLength;
using protocol::kTranscriptGroupWidth;
using protocol::TranscriptOf;

namespace {
// No reply is longer than the read-block reply, so a transcript one group longer can only be refused, whatever
// follows. Keeping no more than that stops a line that talks on between requests from growing it without bound.
constexpr std::size_t kReceiveTextLimit = kReadBlockReplyLength + kTranscriptGroupWidth;
} // namespace

Exchange::Exchange(Link& link, QObject* parent) : QObject(parent) {
    connect(&link, &Link::bytesReceived, this, &Exchange::OnBytes);
}

void Exchange::Forget() {
    sendText_.clear();
    receiveText_.clear();
}

void Exchange::Begin(const Frame& frame) {
    receiveText_.clear();
    sendText_ = TranscriptOf(frame);
}

void Exchange::OnBytes(const QByteArray& bytes) {
    const std::size_t room =
        receiveText_.size() < kReceiveTextLimit ? (kReceiveTextLimit - receiveText_.size()) / kTranscriptGroupWidth : 0;
    const std::size_t taken = std::min(room, static_cast<std::size_t>(bytes.size()));
    if (taken == 0) {
        return;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    AppendTranscript(receiveText_, data, taken);
    emit bytesArrived();
}

} // namespace loadpanel::session

// Its own meta-object code here, not in the library's shared one, so that a program using another class of the
// library links none of this one.
#include "moc_exchange.cpp"
