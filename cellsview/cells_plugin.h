#pragma once
// The Cells window plugin's root object.

#include "cells_factory.h"

#include <QObject>

namespace loadpanel::cellsview {

class CellsPlugin : public QObject, public CellsFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID LOADPANEL_CELLS_FACTORY_IID)
    Q_INTERFACES(loadpanel::cellsview::CellsFactory)
public:
    QWidget* CreateCellsWindow(CellsHost host, QWidget* parent) override;
};

} // namespace loadpanel::cellsview
