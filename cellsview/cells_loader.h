#pragma once
// Loads the Cells window's plugin: from <program folder>/../lib/loadpanel as installed, else from the build tree.

#include "cells_factory.h"

namespace loadpanel::cellsview {

// The plugin's factory, loaded once and kept for the program's life; nullptr with `error` when it cannot be.
CellsFactory* LoadCellsFactory(QString& error);

} // namespace loadpanel::cellsview
