#pragma once

#include "line.h"

#include <QSerialPort>
#include <QString>

namespace loadpanel::cli {

// Why a port would not open, each with its own message and exit status 3.
enum class PortFailure { None, NotFound, Busy, NoPermission, Other };

// The line on a host serial port, 8 data bits, no parity, one stop bit.
class PortLine : public Line {
    Q_OBJECT

public:
    explicit PortLine(QObject* parent = nullptr);

    // Opens (or reopens at another rate) the device, discarding whatever was waiting.
    PortFailure Open(const QString& device, int baud, QString& message);
    void Close();

    bool Send(const protocol::Frame& frame) override;
    const std::string& SendText() const override { return sendText_; }
    const std::string& ReceiveText() const override { return receiveText_; }

private:
    void OnReadyRead();
    void OnError(QSerialPort::SerialPortError error);

    QSerialPort port_;
    std::string sendText_;
    std::string receiveText_;
};

} // namespace loadpanel::cli
