// The least a Qt program does for one read of the module, the peer of `loadctl read` for CPU: start a
// QCoreApplication, open the port with QSerialPort, send one read, take the 41-byte reply, exit.
//   bare_read DEVICE [BAUD]
#include "requests.h"

#include <QCoreApplication>
#include <QSerialPort>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: bare_read DEVICE [BAUD]\n", stderr);
        return 2;
    }
    QCoreApplication app(argc, argv);
    QSerialPort port(QString::fromLocal8Bit(argv[1]));
    port.setBaudRate(argc > 2 ? std::atoi(argv[2]) : 9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "bare_read: %s\n", qPrintable(port.errorString()));
        return 3;
    }
    constexpr qsizetype kReplyBytes = 41;
    QByteArray reply;
    QObject::connect(&port, &QSerialPort::readyRead, &app, [&] {
        reply += port.readAll();
        if (reply.size() >= kReplyBytes) {
            QCoreApplication::exit(0);
        }
    });
    QTimer::singleShot(1000, &app, [] { QCoreApplication::exit(1); });
    const loadpanel::protocol::Frame request = loadpanel::protocol::ReadBlockRequest(1);
    port.write(reinterpret_cast<const char*>(request.data()), static_cast<qint64>(request.size()));
    return QCoreApplication::exec();
}
