#include "serial_link.h"

#include "port_settings.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace loadpanel::serial {

using loadpanel::protocol::Frame;

namespace {
constexpr qint64 kInBufferSize = 1024;
} // namespace

SerialLink::SerialLink(PortNames names, QObject* parent) : QObject(parent), names_(std::move(names)) {
    connect(&port_, &QSerialPort::readyRead, this, &SerialLink::OnReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialLink::OnErrorOccurred);
}

ProbeOutcome SerialLink::ProbePort(int portNo) {
    const QString device = names_.DeviceFor(portNo);
    if (port_.isOpen()) {
        return ProbeOutcome::AlreadyOpen;
    }
    port_.setPortName(device);
    if (!port_.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = port_.error();
        port_.clearError();
        return ClassifyOpenFailure(error, HaveReadWriteRights(device));
    }
    port_.close();
    return ProbeOutcome::Opened;
}

bool SerialLink::ConfigurePort(int portNo, const QString& settings) {
    return OpenPort(portNo, settings) == ProbeOutcome::Opened;
}

ProbeOutcome SerialLink::OpenPort(int portNo, const QString& settings) {
    if (port_.isOpen()) {
        return ProbeOutcome::AlreadyOpen;
    }
    const std::optional<PortSettings> parsed = ParsePortSettings(settings);
    if (!parsed) {
        return ProbeOutcome::OtherError;
    }
    port_.setPortName(names_.DeviceFor(portNo));
    port_.setReadBufferSize(kInBufferSize);
    port_.setBaudRate(parsed->baudRate);
    port_.setParity(parsed->parity);
    port_.setDataBits(parsed->dataBits);
    port_.setStopBits(parsed->stopBits);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = port_.error();
        port_.clearError();
        return error == QSerialPort::NoError ? ProbeOutcome::OtherError
                                             : ClassifyOpenFailure(error, HaveReadWriteRights(port_.portName()));
    }
    port_.clear(QSerialPort::Input);
    openDevice_ = names_.DeviceFor(portNo);
    return ProbeOutcome::Opened;
}

void SerialLink::ClosePort() {
    if (port_.isOpen()) {
        port_.close();
    }
    port_.clearError();
}

bool SerialLink::Send(const Frame& frame) {
    if (!port_.isOpen()) {
        return false;
    }
    const qint64 size = static_cast<qint64>(frame.size());
    if (port_.write(reinterpret_cast<const char*>(frame.data()), size) != size) {
        return false;
    }
    // Hands the frame to the device now, without waiting: a request is far smaller than the driver's buffer, so it
    // all goes at once, and whatever would not is written from the event loop. A write that fails comes back as the
    // port's error (the device lost, or the port failed).
    port_.flush();
    return true;
}

void SerialLink::TakeWaitingInput() {
    if (!port_.isOpen()) {
        return;
    }
    // With no wait this only reads what is there (readyRead brings it); with nothing there it reports a
    // timeout, which is no fault of the port.
    if (!port_.waitForReadyRead(0) && port_.error() == QSerialPort::TimeoutError) {
        port_.clearError();
    }
}

void SerialLink::OnReadyRead() {
    const QByteArray data = port_.readAll();
    if (!data.isEmpty()) {
        emit bytesReceived(data);
    }
}

bool SerialLink::DeviceGone() {
#ifdef Q_OS_UNIX
    // A pulled adapter takes its device node with it; a terminal whose other end has gone hangs up.
    pollfd device{static_cast<int>(port_.handle()), POLLIN, 0};
    return !QFileInfo::exists(openDevice_) || ::poll(&device, 1, 0) < 0 ||
           (device.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    return true; // no other program can open a port held here
#endif
}

void SerialLink::OnErrorOccurred(QSerialPort::SerialPortError error) {
    // A pulled USB adapter reports ResourceError; a device whose other end has gone (a pty) keeps failing its
    // reads instead; so does a read whose bytes another program on the same device took first. Whichever it
    // is, the port is closed.
    if ((error != QSerialPort::ResourceError && error != QSerialPort::ReadError) || !port_.isOpen()) {
        return;
    }
    const bool gone = DeviceGone();
    // Close from the event loop, not from inside the port's own notification.
    QMetaObject::invokeMethod(
        this,
        [this, gone] {
            if (port_.isOpen()) {
                ClosePort();
                if (gone) {
                    emit deviceLost();
                } else {
                    emit portFailed();
                }
            }
        },
        Qt::QueuedConnection);
}

} // namespace loadpanel::serial
