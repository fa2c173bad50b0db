#pragma once
// The window's finished and recovered tests into the cell library (through loadctl-cells, so the window never
// loads Qt SQL for it); a library that cannot be written is told as a warning, the test's files stand.

#include "capacity_files.h"
#include "summary.h"

class QWidget;

namespace loadpanel::console {

void StoreInCellLibrary(QWidget& window, const capacity::Summary& summary, const capacity::CapacityFiles& files);

} // namespace loadpanel::console
