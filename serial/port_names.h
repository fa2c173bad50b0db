#pragma once

#include <QMap>
#include <QString>

namespace loadpanel::serial {

// One "--port COMn=DEVICE" entry, parsed.
struct PortMapping {
    bool ok = false;
    int portNo = 0; // n of COMn
    QString device; // what COMn opens
    QString error;  // why the entry was refused (for the command line's own message)
};

PortMapping ParsePortMapping(const QString& entry);

// Turns a port number into the device to open. On Windows COMn is COMn; elsewhere COMn is the USB-serial
// adapter /dev/ttyUSB(n-1) unless a mapping names another device.
class PortNames {
public:
    // Adds a parsed mapping; a later mapping of the same port replaces an earlier one.
    void Add(const PortMapping& mapping);
    QString DeviceFor(int portNo) const;

private:
    QMap<int, QString> mapped_;
};

} // namespace loadpanel::serial
