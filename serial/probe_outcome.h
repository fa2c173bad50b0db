#pragma once

#include <QSerialPort>
#include <QString>

namespace loadpanel::serial {

// What a test open of a port found; the operator sees only the three fixed texts.
enum class ProbeOutcome {
    Opened,
    NotFound,    // "串口不存在！"
    AlreadyOpen, // "串口已打开！"
    OtherError,  // "其它错误"
};

// Maps a failed open onto the three outcomes. QSerialPort reports both "another process holds the device"
// and "no rights to the device" as PermissionError, so the caller says whether we have read/write rights.
ProbeOutcome ClassifyOpenFailure(QSerialPort::SerialPortError error, bool haveRights);

// True when this process may read and write the device (or the system cannot tell).
bool HaveReadWriteRights(const QString& device);

// The operator's text for a failed outcome; programming error for Opened.
QString ProbeMessage(ProbeOutcome outcome);

} // namespace loadpanel::serial
