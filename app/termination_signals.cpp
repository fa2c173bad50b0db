/*
 * Carries termination signals from the handler into the event loop through a socket pair. The
 * handler writes the signal number as one byte, the notifier fires when it can be read, and
 * ReadPendingSignals emits one Qt signal per byte. The pair is shared by the whole file, which is
 * why a second instance is refused.
 */
#include "termination_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace loadpanel::app {

namespace {

// The handler can reach nothing but this: [0] is written by the handler, [1] read by the event loop.
int signalSockets[2] = {-1, -1};

// A closed terminal (SIGHUP) ends the program as kill and Ctrl+C do: with the shut-down, not without it.
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnTerminationSignal(int signalNumber) {
    // write may change errno, and the interrupted code may be about to read its own.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
    errno = savedErrno;
}

void SetHandler(int signalNumber, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(signalNumber, &action, nullptr) != 0)
        throw std::runtime_error("sigaction failed");
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (signalSockets[0] != -1)
        throw std::logic_error("TerminationSignals: only one instance at a time");
    // Non-blocking on both ends: a full socket must not hang the handler, and the read loop must
    // end once the socket is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSockets) != 0)
        throw std::runtime_error("socketpair failed");
    notifier_ = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::ReadPendingSignals);
    for (const int signalNumber : kTerminationSignals)
        SetHandler(signalNumber, OnTerminationSignal);
}

TerminationSignals::~TerminationSignals() {
    // Default handling comes back before the sockets close, so a later signal does not write to a
    // closed descriptor.
    for (const int signalNumber : kTerminationSignals)
        SetHandler(signalNumber, SIG_DFL);
    ::close(signalSockets[0]);
    ::close(signalSockets[1]);
    signalSockets[0] = signalSockets[1] = -1;
}

void TerminationSignals::ReadPendingSignals() {
    unsigned char byte = 0;
    while (::read(signalSockets[1], &byte, 1) == 1)
        emit terminationRequested(byte);
}

} // namespace loadpanel::app
