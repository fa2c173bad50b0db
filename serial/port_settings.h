#pragma once

#include <QSerialPort>
#include <QString>

#include <optional>

namespace loadpanel::serial {

struct PortSettings {
    qint32 baudRate = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};

// Reads a settings string such as "9600,N,8,1"; nothing when any field is not one the port can take.
std::optional<PortSettings> ParsePortSettings(const QString& text);

} // namespace loadpanel::serial
