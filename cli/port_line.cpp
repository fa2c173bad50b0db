/*
 * Carries frames over a QSerialPort and keeps the text of what went out and what came back. Open
 * sets up the device and turns a failure into a reason and a message. Send begins a new exchange
 * by emptying the received text, then blocks until the bytes are written, while replies are
 * collected by OnReadyRead as the port signals them. A device that fails while open is closed from
 * a queued call, which then emits deviceLost.
 */
#include "port_line.h"

#include "probe_outcome.h"
#include "reply.h"
#include "transcript.h"

#include <QFileInfo>

#include <algorithm>

namespace loadpanel::cli {

namespace {
// The limit of each wait, not of a whole frame: a write that keeps making progress may take longer
// in total.
constexpr int kWriteTimeoutMs = 1000;
// Nothing longer than the longest reply can be one, so a babbling line cannot grow the transcript.
constexpr std::size_t kReceiveTextLimit = protocol::kReadBlockReplyLength + protocol::kTranscriptGroupWidth;
} // namespace

PortLine::PortLine(QObject* parent) : Line(parent) {
    connect(&port_, &QSerialPort::readyRead, this, &PortLine::OnReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &PortLine::OnError);
}

PortFailure PortLine::Open(const QString& device, int baud, QString& message) {
    Close();
    port_.setPortName(device);
    port_.setBaudRate(baud);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (port_.open(QIODevice::ReadWrite)) {
        port_.clear(QSerialPort::Input);
        return PortFailure::None;
    }
    // The error and its text are taken before clearError, which resets them.
    const QSerialPort::SerialPortError error = port_.error();
    const QString detail = port_.errorString();
    port_.clearError();
    if (error == QSerialPort::DeviceNotFoundError || !QFileInfo::exists(device)) {
        message = QStringLiteral("port %1 not found (loadctl ports lists the serial devices)").arg(device);
        return PortFailure::NotFound;
    }
    if (error == QSerialPort::PermissionError) {
        // Qt gives PermissionError both for missing rights and for a device held by another
        // process, so the rights on the device tell the two apart.
        if (HaveReadWriteRights(device)) {
            message = QStringLiteral("port %1 is busy: another program has it open").arg(device);
            return PortFailure::Busy;
        }
        message = QStringLiteral("no permission to open %1: add yourself to its group (usually dialout: "
                                 "sudo adduser $USER dialout, then log in again)")
                      .arg(device);
        return PortFailure::NoPermission;
    }
    message = QStringLiteral("port %1 would not open: %2").arg(device, detail);
    return PortFailure::Other;
}

void PortLine::Close() {
    if (port_.isOpen()) {
        port_.close();
    }
    port_.clearError();
}

bool PortLine::Send(const protocol::Frame& frame) {
    // Both texts are renewed before the port is checked, so after a failed send they still
    // describe this frame and not the one before.
    receiveText_.clear();
    sendText_ = protocol::TranscriptOf(frame);
    if (!port_.isOpen()) {
        return false;
    }
    const qint64 size = static_cast<qint64>(frame.size());
    if (port_.write(reinterpret_cast<const char*>(frame.data()), size) != size) {
        return false;
    }
    while (port_.bytesToWrite() > 0) {
        if (!port_.waitForBytesWritten(kWriteTimeoutMs)) {
            return false;
        }
    }
    return true;
}

void PortLine::OnReadyRead() {
    const QByteArray data = port_.readAll();
    // Room is counted in bytes, as whole transcript groups that still fit. Bytes beyond it have
    // already been read from the port and are dropped, without a bytesArrived.
    const std::size_t room = receiveText_.size() < kReceiveTextLimit
                                 ? (kReceiveTextLimit - receiveText_.size()) / protocol::kTranscriptGroupWidth
                                 : 0;
    const std::size_t taken = std::min(room, static_cast<std::size_t>(data.size()));
    if (taken > 0) {
        protocol::AppendTranscript(receiveText_, reinterpret_cast<const std::uint8_t*>(data.constData()), taken);
        emit bytesArrived();
    }
}

void PortLine::OnError(QSerialPort::SerialPortError error) {
    if ((error == QSerialPort::ResourceError || error == QSerialPort::ReadError) && port_.isOpen()) {
        // Queued, so that the port is not closed inside its own error signal. Several errors may
        // queue up before the first call runs; the second isOpen check lets one deviceLost out for
        // them.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (port_.isOpen()) {
                    Close();
                    emit deviceLost();
                }
            },
            Qt::QueuedConnection);
    }
}

} // namespace loadpanel::cli
