/*
 * Fits the host serial port to the session's link interface by handing each call to the port
 * object it owns, with no other state.
 */
#pragma once

#include "link.h"
#include "serial_link.h"

namespace loadpanel::session {

// The session's link over the host serial port.
class SerialPortLink : public Link {
    Q_OBJECT

public:
    explicit SerialPortLink(serial::PortNames names, QObject* parent = nullptr);

    QString DeviceFor(int portNo) const override { return port_.DeviceFor(portNo); }
    serial::ProbeOutcome ProbePort(int portNo) override { return port_.ProbePort(portNo); }
    bool ConfigurePort(int portNo, const QString& settings) override { return port_.ConfigurePort(portNo, settings); }
    serial::ProbeOutcome OpenPort(int portNo, const QString& settings) override {
        return port_.OpenPort(portNo, settings);
    }
    void ClosePort() override { port_.ClosePort(); }
    bool Send(const protocol::Frame& frame) override { return port_.Send(frame); }
    void TakeWaitingInput() override { port_.TakeWaitingInput(); }

private:
    // Held by value although this object is also its Qt parent: members are destroyed before the
    // QObject base, so the parent does not delete it again.
    serial::SerialLink port_;
};

} // namespace loadpanel::session
