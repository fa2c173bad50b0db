#pragma once

namespace loadpanel::session {

// The seven senders of the request cycle: five buttons and two timers.
enum class Sender {
    Read,          // Command3 "读 取"
    Set,           // Command2 "设 置"
    PowerSwitch,   // Command5 ON/OFF
    DataClear,     // Command4 "数据清零"
    AddressChange, // Command_OK1 "修 改"
    Poll,          // Timer2
    ReRead,        // Timer3
};

} // namespace loadpanel::session
