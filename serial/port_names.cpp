/*
 * Resolves a port number to a device name. Entries accepted by ParsePortMapping go into PortNames,
 * and DeviceFor looks there before using the platform's default.
 */
#include "port_names.h"

#include <QRegularExpression>
#include <stdexcept>

namespace loadpanel::serial {

PortMapping ParsePortMapping(const QString& entry) {
    PortMapping mapping;
    // The number is 1 to 999 without a leading zero, so COM0 and COM01 are refused and toInt below
    // cannot fail. The device is everything after the first "=".
    static const QRegularExpression pattern(QStringLiteral("^COM([1-9][0-9]{0,2})=(.+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(entry);
    if (!match.hasMatch()) {
        mapping.error = QStringLiteral("expected COMn=DEVICE, got \"%1\"").arg(entry);
        return mapping;
    }
    const QString device = match.captured(2);
    // Trimmed only for this test; the device is stored with its blanks.
    if (device.trimmed().isEmpty()) {
        mapping.error = QStringLiteral("empty device in \"%1\"").arg(entry);
        return mapping;
    }
    mapping.ok = true;
    mapping.portNo = match.captured(1).toInt();
    mapping.device = device;
    return mapping;
}

void PortNames::Add(const PortMapping& mapping) {
    if (!mapping.ok) {
        throw std::invalid_argument("PortNames::Add: a refused mapping");
    }
    mapped_.insert(mapping.portNo, mapping.device);
}

QString PortNames::DeviceFor(int portNo) const {
    const auto found = mapped_.constFind(portNo);
    if (found != mapped_.constEnd()) {
        return found.value();
    }
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(portNo);
#else
    // COM numbers start at 1 and ttyUSB at 0, so COM1 gives /dev/ttyUSB0.
    return QStringLiteral("/dev/ttyUSB%1").arg(portNo - 1);
#endif
}

} // namespace loadpanel::serial
