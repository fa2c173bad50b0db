#include "probe_outcome.h"

#include <QCoreApplication>

#include <stdexcept>

#ifndef Q_OS_WIN
#include <cerrno>
#include <unistd.h>
#endif

namespace loadpanel::serial {

ProbeOutcome ClassifyOpenFailure(QSerialPort::SerialPortError error, bool haveRights) {
    switch (error) {
    case QSerialPort::NoError:
        throw std::invalid_argument("ClassifyOpenFailure: the open did not fail");
    case QSerialPort::DeviceNotFoundError:
        return ProbeOutcome::NotFound;
    case QSerialPort::OpenError: // this very port object already has it open
        return ProbeOutcome::AlreadyOpen;
    case QSerialPort::PermissionError:
        // Locked or busy (EBUSY, lock file, exclusive mode) means someone holds it; missing rights do not.
        return haveRights ? ProbeOutcome::AlreadyOpen : ProbeOutcome::OtherError;
    default:
        return ProbeOutcome::OtherError;
    }
}

bool HaveReadWriteRights(const QString& device) {
#ifdef Q_OS_WIN
    Q_UNUSED(device);
    return true; // Windows reports a port held by another program as access denied
#else
    const QByteArray path = device.toLocal8Bit();
    if (::access(path.constData(), R_OK | W_OK) == 0) {
        return true;
    }
    return errno != EACCES && errno != EPERM && errno != EROFS;
#endif
}

QString ProbeMessage(ProbeOutcome outcome) {
    switch (outcome) {
    case ProbeOutcome::NotFound:
        return QCoreApplication::translate("loadpanel::serial", "串口不存在！");
    case ProbeOutcome::AlreadyOpen:
        return QCoreApplication::translate("loadpanel::serial", "串口已打开！");
    case ProbeOutcome::OtherError:
        return QCoreApplication::translate("loadpanel::serial", "其它错误");
    case ProbeOutcome::Opened:
        break;
    }
    throw std::invalid_argument("ProbeMessage: the probe succeeded");
}

} // namespace loadpanel::serial
