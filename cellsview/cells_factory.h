#pragma once
// The seam between the program and the Cells window (电池库). The window needs Qt SQL and Qt Charts, which the
// program's start must not pay for, so it lives in a plugin (loadpanel_cells) that cells_loader.h loads the first
// time the window is opened; the program knows only this interface.

#include <QString>
#include <QtPlugin>

#include <functional>

class QWidget;

namespace loadpanel::cellsview {

struct CellsHost {
    // Every message of the window goes through the program's one message box.
    std::function<void(QWidget* parent, const QString& text)> showMessage;
    QString library;      // a file or a postgresql:// address; empty: the default file
    QString passwordFile; // PostgreSQL's, if any
};

class CellsFactory {
public:
    virtual ~CellsFactory() = default;
    // The window over the library; one that cannot be opened shows why in place of the table.
    virtual QWidget* CreateCellsWindow(CellsHost host, QWidget* parent) = 0;
};

} // namespace loadpanel::cellsview

#define LOADPANEL_CELLS_FACTORY_IID "org.loadpanel.CellsFactory/1"
Q_DECLARE_INTERFACE(loadpanel::cellsview::CellsFactory, LOADPANEL_CELLS_FACTORY_IID)
