/*
 * Reopens port 1 of a link at the given rate and turns the outcome into a message for the user,
 * empty when the port opened. The device name is fetched first, since the messages need it, and
 * the port is closed before it is opened again. At 9600 baud the settings passed are "9600,N,8,1".
 */
#include "port_opening.h"

#include "probe_outcome.h"

namespace loadpanel::cli {

using serial::HaveReadWriteRights;
using serial::ProbeOutcome;
QString OpenPort(session::Link& link, int baud) {
    const QString device = link.DeviceFor(1);
    link.ClosePort();
    // One open, locked and configured at once: a USB adapter toggles DTR at each open.
    switch (link.OpenPort(1, QStringLiteral("%1,N,8,1").arg(baud))) {
    case ProbeOutcome::Opened:
        return QString();
    case ProbeOutcome::NotFound:
        return QStringLiteral("port %1 not found (loadctl ports lists the serial devices)").arg(device);
    case ProbeOutcome::AlreadyOpen:
        return QStringLiteral("port %1 is busy: another program has it open").arg(device);
    case ProbeOutcome::OtherError:
        break;
    }
    // Reached for OtherError alone: missing rights get the message with the remedy, and what is
    // left gets the general one.
    if (!HaveReadWriteRights(device)) {
        return QStringLiteral("no permission to open %1: add yourself to its group (usually dialout: "
                              "sudo adduser $USER dialout, then log in again)")
            .arg(device);
    }
    return QStringLiteral("port %1 would not open at %2 baud").arg(device).arg(baud);
}

} // namespace loadpanel::cli
