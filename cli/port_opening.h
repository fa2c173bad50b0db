#pragma once

#include "link.h"

#include <QString>

namespace loadpanel::cli {

// Opens the link's port 1 at a rate, 8 data bits, no parity, one stop bit. Empty on success, else the message
// for exit status 3: not found, busy, no permission (with the fix), or another failure.
QString OpenPort(session::Link& link, int baud);

} // namespace loadpanel::cli
