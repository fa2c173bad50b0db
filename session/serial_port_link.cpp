/*
 * Builds the link around its own serial port object and passes that object's three signals on as
 * the link's own, signal to signal.
 */
#include "serial_port_link.h"

namespace loadpanel::session {

using serial::PortNames;
using serial::SerialLink;

SerialPortLink::SerialPortLink(PortNames names, QObject* parent) : Link(parent), port_(std::move(names), this) {
    connect(&port_, &SerialLink::bytesReceived, this, &Link::bytesReceived);
    connect(&port_, &SerialLink::deviceLost, this, &Link::deviceLost);
    connect(&port_, &SerialLink::portFailed, this, &Link::portFailed);
}

} // namespace loadpanel::session
