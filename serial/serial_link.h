#pragma once

#include "modbus.h"
#include "port_names.h"
#include "probe_outcome.h"

#include <QObject>
#include <QSerialPort>

namespace loadpanel::serial {

// The host serial port. Received bytes are handed over as they are read, by bytesReceived.
class SerialLink : public QObject {
    Q_OBJECT

public:
    explicit SerialLink(PortNames names, QObject* parent = nullptr);

    QString DeviceFor(int portNo) const { return names_.DeviceFor(portNo); }

    // Opens and closes the port once to see whether it can be had.
    ProbeOutcome ProbePort(int portNo);
    // Opens the port with a settings string such as "9600,N,8,1", discarding whatever was waiting.
    // False when the settings are refused or the open fails; the port is then closed.
    bool ConfigurePort(int portNo, const QString& settings);
    // The same, saying why an open failed as ProbePort does; a refused settings string is OtherError. One open
    // only: a USB adapter toggles its control lines at each.
    ProbeOutcome OpenPort(int portNo, const QString& settings);
    void ClosePort();
    bool PortOpen() const { return port_.isOpen(); }

    // Writes the whole frame to the device. False when the port would not take it.
    bool Send(const loadpanel::protocol::Frame& frame);

    // Reads now what the port holds but its receive event has not brought yet, and hands it over by
    // bytesReceived. A busy event loop can take a timer before the port's notice of bytes already in.
    void TakeWaitingInput();

signals:
    // Everything read at one receive event, in order.
    void bytesReceived(const QByteArray& bytes);
    // The device went away under an open port (a USB adapter pulled out, or a terminal whose other end has
    // gone); the port is closed already.
    void deviceLost();
    // A read failed on an open port whose device is still there (another program took the bytes); the port
    // is closed already.
    void portFailed();

private:
    void OnReadyRead();
    void OnErrorOccurred(QSerialPort::SerialPortError error);
    bool DeviceGone();

    PortNames names_;
    QString openDevice_; // the device the open port was opened on
    // Read at every arrival: the reply check judges whatever has come, so no byte may wait unread.
    QSerialPort port_;
};

} // namespace loadpanel::serial
