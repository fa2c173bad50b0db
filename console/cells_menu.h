#pragma once
// The main window's 电池库 / Cells menu: the Cells window, loaded as a plugin the first time it is opened (so the
// program's start loads no Qt SQL), made once and brought to the front after.

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace loadpanel::console {

class frmmain;

class CellsMenu : public QObject {
    Q_OBJECT
public:
    // Adds the menu to the window's menu bar.
    explicit CellsMenu(frmmain& window);
    ~CellsMenu() override;

    // Shows the Cells window over the library the settings name (the default file if none); nullptr, told, when
    // the plugin cannot be loaded.
    QWidget* Show();
    QWidget* Window() const { return window_; }
    // A result went into the library: an open Cells window reads its table again.
    void Refresh();

private:
    frmmain& owner_;
    QPointer<QWidget> window_;
};

} // namespace loadpanel::console
