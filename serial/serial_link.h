#pragma once

#include "modbus.h"
#include "port_names.h"
#include "probe_outcome.h"

#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>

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
    void ClosePort();
    bool PortOpen() const { return port_.isOpen(); }

    // Writes the whole frame and waits until it has left for the line. False when the port would not take it.
    bool Send(const Frame& frame);

signals:
    // Everything read at one receive event, in order.
    void bytesReceived(const QByteArray& bytes);
    // The device went away under an open port (a USB adapter pulled out, or a read that keeps failing);
    // the port is closed already.
    void deviceLost();

private:
    void OnReadyRead();
    void OnErrorOccurred(QSerialPort::SerialPortError error);
    void PauseReading();
    void ResumeReading();

    PortNames names_;
    QSerialPort port_;
    // A slow line delivers a reply a byte or two at a time; reading it in short batches instead of at every
    // byte saves most of the wake-ups while the bytes still land long before the reply check.
    QTimer batch_;
    QPointer<QSocketNotifier> pausedNotifier_;
};
