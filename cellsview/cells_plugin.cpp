/*
 * Creates the Cells window behind the factory interface, passing on the host's settings.
 */
#include "cells_plugin.h"

#include "cells_window.h"

namespace loadpanel::cellsview {

QWidget* CellsPlugin::CreateCellsWindow(CellsHost host, QWidget* parent) {
    return new CellsWindow(std::move(host), parent);
}

} // namespace loadpanel::cellsview
