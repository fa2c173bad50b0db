#pragma once

#include "modbus.h"

#include <QObject>

#include <string>

namespace loadpanel::cli {

// What loadctl needs of the exchange layer: send a frame, keep what comes back as a transcript, tell on each
// arrival. Shaped as the session's Exchange over its link, which takes this place once it is there.
class Line : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Begins an exchange: SendText becomes the frame's transcript and ReceiveText empty. False when the port
    // would not take the frame.
    virtual bool Send(const protocol::Frame& frame) = 0;
    virtual const std::string& SendText() const = 0;
    virtual const std::string& ReceiveText() const = 0;

signals:
    void bytesArrived();
    // The device went away under the open port.
    void deviceLost();
};

} // namespace loadpanel::cli
