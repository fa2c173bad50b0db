#pragma once

#include "exchange.h"
#include "link.h"
#include "modbus.h"

#include <cstdint>
#include <string>

namespace loadpanel::cli {

// How one request ended.
enum class Failure {
    None,
    NoReply,
    Incomplete, // some bytes, never a whole reply
    BadCrc,
    Exception,    // the module refused the request
    WrongAddress, // a whole reply from another address
    BadReply,     // another function, a wrong length or byte count
    DeviceLost,
    SendFailed,
};

struct Answer {
    Failure failure = Failure::None;
    std::string reply;   // the accepted reply's transcript
    std::string message; // what went wrong, for the operator; names the address
    std::int64_t acceptedMs = 0;
    bool ok() const { return failure == Failure::None; }
};

// The request/reply side of loadctl on the session's exchange layer: each exchange ends as soon as the reply is
// complete, or at the timeout, and is judged by the window's rules. Reads may be tried again; writes never are, since a
// write the module carried out but whose echo was lost must not be sent twice.
class ModuleBus {
public:
    ModuleBus(session::Link& link, session::Exchange& exchange, int timeoutMs, int retries);

    Answer Read(const protocol::Frame& request);
    Answer Write(const protocol::Frame& request);
    bool DeviceLost() const { return deviceLost_; }
    // The port was opened again after the device went away.
    void PortReopened() { deviceLost_ = false; }

private:
    Answer Once(const protocol::Frame& request);

    session::Link& link_;
    session::Exchange& exchange_;
    int timeoutMs_;
    int retries_;
    bool deviceLost_ = false;
};

// The message for a failed exchange; the address is that of the request.
std::string FailureMessage(Failure failure, const std::string& sendText, const std::string& receiveText, int timeoutMs);

} // namespace loadpanel::cli
