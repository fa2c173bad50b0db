/*
 * Maps each sender to the constant row that tells the request cycle how to treat it; Read shares
 * its row with ReRead, and Set with PowerSwitch.
 */
#include "sender_rows.h"

#include "session_texts.h"

#include <stdexcept>

namespace loadpanel::session {

const SenderRow& RowOf(Sender sender) {
    // The rows are static so that the returned reference stays valid after the call.
    static const SenderRow kRead{Clear::Full, Stop::Always, false, kBadParameter, true};
    static const SenderRow kCommand{Clear::Full, Stop::IfAcquiring, false, kBadParameter, true};
    static const SenderRow kDataClear{Clear::TranscriptsOnly, Stop::IfAcquiring, false, kBadParameter, true};
    static const SenderRow kAddressChange{Clear::Full, Stop::IfAcquiring, true, kBadParameter, true};
    static const SenderRow kPoll{Clear::Full, Stop::Never, false, kAddressNotSet, false};
    switch (sender) {
    case Sender::Read:
    case Sender::ReRead:
        return kRead;
    case Sender::Set:
    case Sender::PowerSwitch:
        return kCommand;
    case Sender::DataClear:
        return kDataClear;
    case Sender::AddressChange:
        return kAddressChange;
    case Sender::Poll:
        return kPoll;
    }
    // Reached only by a value outside the enumeration, such as a cast integer.
    throw std::logic_error("RowOf: unknown sender");
}

} // namespace loadpanel::session
