#pragma once

#include "sender.h"

#include <cstddef>

namespace loadpanel::session {

enum class Clear { Full, TranscriptsOnly };     // step 1: also the two transcript boxes, or not
enum class Stop { Always, IfAcquiring, Never }; // step 2

// How each sender differs in the common cycle.
struct SenderRow {
    Clear clear;
    Stop stop;
    bool newAddress;          // the address comes from the new-address list (element 0), not the Slave ID
    const char* guardMessage; // shown when that list's text is empty
    bool pause;               // the 100 ms pause after sending
};

const SenderRow& RowOf(Sender sender);

} // namespace loadpanel::session
