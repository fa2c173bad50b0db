#pragma once
// The capacity-test dialog's last values, kept in the program's settings file for the next start.

#include "capacity_settings.h"

namespace loadpanel::console {

// What the dialog was last started with; the defaults when nothing (readable) is kept.
capacity::CapacitySettings RememberedCapacitySettings();
// False when the settings file could not be written.
bool RememberCapacitySettings(const capacity::CapacitySettings& settings);

} // namespace loadpanel::console
