/*
 * Adds a menu item to the main window that opens the Cells window, building it through a plugin's
 * factory. Closing that window deletes it and window_ turns null, so the next Show builds a new
 * one with the settings read afresh.
 */
#include "cells_menu.h"

#include "cells_loader.h"
#include "frmmain.h"
#include "language.h"
#include "message_box.h"
#include "result_store.h"

#include <QAction>

namespace loadpanel::console {

CellsMenu::CellsMenu(frmmain& window) : QObject(&window), owner_(window) {
    QAction* open = window.AddMenuItem(QT_TRANSLATE_NOOP("loadpanel::console::frmmain", "电池库"),
                                       QT_TRANSLATE_NOOP("loadpanel::console::frmmain", "电池库…"));
    open->setObjectName(QStringLiteral("CellsAction"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(open, &QAction::triggered, this, &CellsMenu::Show);
}

CellsMenu::~CellsMenu() {
    // Deleting a null pointer does nothing, so this also holds when the window was never opened or
    // is already closed.
    delete window_;
}

void CellsMenu::Refresh() {
    if (window_ != nullptr) {
        // Called by name, so ApplyFilter must stay a slot or invokable there; the compiler will
        // not notice a renaming.
        QMetaObject::invokeMethod(window_, "ApplyFilter");
    }
}

QWidget* CellsMenu::Show() {
    if (window_ == nullptr) {
        QString error;
        cellsview::CellsFactory* factory = cellsview::LoadCellsFactory(error);
        if (factory == nullptr) {
            ShowMessage(&owner_, tr("无法打开电池库窗口：\n%1").arg(error));
            return nullptr;
        }
        const cells::AutoStore settings = cells::AutoStoreSettings(i18n::SettingsFilePath());
        cellsview::CellsHost host{[](QWidget* parent, const QString& text) { ShowMessage(parent, text); },
                                  settings.library, settings.passwordFile};
        window_ = factory->CreateCellsWindow(std::move(host), &owner_);
        window_->setWindowFlag(Qt::Window); // its own window, closed with the main one
        window_->setAttribute(Qt::WA_DeleteOnClose);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    return window_;
}

} // namespace loadpanel::console
