/*
 * Reads four comma-separated fields in turn into a PortSettings. The first field that does not fit
 * ends the parse with nullopt, so a caller never gets half-filled settings.
 */
#include "port_settings.h"

#include <QStringList>

namespace loadpanel::serial {

std::optional<PortSettings> ParsePortSettings(const QString& text) {
    // Empty parts are kept, so "9600,,8,1" still has four fields and fails at the parity.
    const QStringList fields = text.split(QLatin1Char(','));
    if (fields.size() != 4) {
        return std::nullopt;
    }
    PortSettings settings;
    bool ok = false;
    const int baud = fields[0].toInt(&ok);
    if (!ok || baud <= 0) {
        return std::nullopt;
    }
    settings.baudRate = baud;

    // Lower-case letters are accepted too.
    const QString parity = fields[1].toUpper();
    if (parity == QLatin1String("N")) {
        settings.parity = QSerialPort::NoParity;
    } else if (parity == QLatin1String("O")) {
        settings.parity = QSerialPort::OddParity;
    } else if (parity == QLatin1String("E")) {
        settings.parity = QSerialPort::EvenParity;
    } else if (parity == QLatin1String("M")) {
        settings.parity = QSerialPort::MarkParity;
    } else if (parity == QLatin1String("S")) {
        settings.parity = QSerialPort::SpaceParity;
    } else {
        return std::nullopt;
    }

    const int dataBits = fields[2].toInt(&ok);
    if (!ok || dataBits < 5 || dataBits > 8) {
        return std::nullopt;
    }
    // The enum's values are the bit counts themselves (Data5 is 5, Data8 is 8), so the cast holds
    // only after the range check.
    settings.dataBits = static_cast<QSerialPort::DataBits>(dataBits);

    // Compared as text, so "1.0" is refused.
    if (fields[3] == QLatin1String("1")) {
        settings.stopBits = QSerialPort::OneStop;
    } else if (fields[3] == QLatin1String("1.5")) {
        settings.stopBits = QSerialPort::OneAndHalfStop;
    } else if (fields[3] == QLatin1String("2")) {
        settings.stopBits = QSerialPort::TwoStop;
    } else {
        return std::nullopt;
    }
    return settings;
}

} // namespace loadpanel::serial
