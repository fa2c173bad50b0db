#pragma once

#include "link.h"
#include "modbus.h"
#include "reply.h"

#include <QObject>

#include <string>

namespace loadpanel::session {

// The window's transcripts of its exchange on the line's bus (bus.h), which sends and judges it: SendText is the
// frame sent, ReceiveText every byte the line brought since, up to the next request (Text1_0, Text2).
class Exchange : public QObject {
    Q_OBJECT

public:
    explicit Exchange(Link& link, QObject* parent = nullptr);

    // Forgets the previous exchange: both transcripts empty.
    void Forget();
    // The bus has sent this frame: SendText becomes its transcript, ReceiveText empty.
    void Begin(const protocol::Frame& frame);

    const std::string& SendText() const { return sendText_; }
    const std::string& ReceiveText() const { return receiveText_; }
    // Whether what came back so far is an acceptable reply to what was sent, as the window's check would judge it.
    protocol::ReplyVerdict Judge() const { return protocol::JudgeReply(sendText_, receiveText_); }

signals:
    // Bytes were added to ReceiveText.
    void bytesArrived();

private:
    void OnBytes(const QByteArray& bytes);

    std::string sendText_;
    std::string receiveText_;
};

} // namespace loadpanel::session
