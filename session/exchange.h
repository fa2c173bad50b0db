#pragma once

#include "link.h"
#include "modbus.h"
#include "reply.h"

#include <QObject>

#include <cstdint>
#include <string>
#include <vector>

namespace loadpanel::session {

// The window's exchange: one request and whatever comes back for it, as the hex transcripts it shows: SendText is
// the frame sent, ReceiveText every byte received since. The window's cycle judges it at a fixed time; other callers
// use the line's bus (bus.h).
class Exchange : public QObject {
    Q_OBJECT

public:
    explicit Exchange(Link& link, QObject* parent = nullptr);

    // Forgets the previous exchange: both transcripts empty.
    void Forget();
    // Begins a new exchange with this frame: SendText becomes its transcript, ReceiveText empty. False when the
    // link would not take the frame (SendText is kept all the same).
    bool Send(const protocol::Frame& frame);

    const std::string& SendText() const { return sendText_; }
    const std::string& ReceiveText() const { return receiveText_; }
    // The bytes received since the send, as ReceiveText shows them.
    const std::vector<std::uint8_t>& Received() const { return received_; }
    // Whether what came back is an acceptable reply to what was sent.
    protocol::ReplyVerdict Judge() const { return protocol::JudgeReply(request_, received_.data(), received_.size()); }

signals:
    // Bytes were added to ReceiveText.
    void bytesArrived();

private:
    void OnBytes(const QByteArray& bytes);

    Link& link_;
    protocol::Frame request_;
    std::vector<std::uint8_t> received_;
    std::string sendText_;
    std::string receiveText_;
};

} // namespace loadpanel::session
