#pragma once

#include "modbus.h"
#include "probe_outcome.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace loadpanel::session {

// What the session needs of a serial line: the real one is the host port (serial_port_link.h), tests use a fake.
class Link : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QString DeviceFor(int portNo) const = 0;
    // Opens and closes the port once to see whether it can be had.
    virtual serial::ProbeOutcome ProbePort(int portNo) = 0;
    // Opens the port with a settings string such as "9600,N,8,1"; false when refused (the port stays closed).
    virtual bool ConfigurePort(int portNo, const QString& settings) = 0;
    // Opens the port with these settings in one open, for a caller that needs no separate probe; Opened, or why
    // not (a refused setting is OtherError). This one probes, then opens.
    virtual serial::ProbeOutcome OpenPort(int portNo, const QString& settings) {
        const serial::ProbeOutcome probed = ProbePort(portNo);
        if (probed != serial::ProbeOutcome::Opened) {
            return probed;
        }
        return ConfigurePort(portNo, settings) ? probed : serial::ProbeOutcome::OtherError;
    }
    virtual void ClosePort() = 0;
    // Hands the whole frame to the line; false when the port would not take it.
    virtual bool Send(const protocol::Frame& frame) = 0;
    // Hands over now, by bytesReceived, what the line holds but has not handed over yet; the reply check
    // asks for it, so a reply that is in is judged whole.
    virtual void TakeWaitingInput() = 0;

signals:
    void bytesReceived(const QByteArray& bytes);
    // The device went away under an open port; the port is closed already.
    void deviceLost();
    // The port failed while its device is still there (another program took the bytes); it is closed already.
    void portFailed();
};

} // namespace loadpanel::session
