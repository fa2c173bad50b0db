/*
 * Turns a test's summary and file paths into a request, hands it over for later storing and reacts
 * to the outcome. A warning is shown over the window; an empty one means success, and the window's
 * Cells menu, if found, refreshes.
 */
#include "cell_library_store.h"

#include "cells_menu.h"
#include "language.h"
#include "message_box.h"
#include "result_store.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace loadpanel::console {

void StoreInCellLibrary(QWidget& window, const capacity::Summary& summary, const capacity::CapacityFiles& files) {
    cells::StoreRequest request;
    request.label = QString::fromStdString(summary.settings.label);
    request.summaryPath = QString::fromStdString(files.summary);
    request.interrupted = summary.reason == capacity::StopReason::kInterrupted;
    // The callback may run after the window is gone. A QPointer turns null then, where a captured
    // reference would dangle.
    QPointer<QWidget> shown(&window);
    cells::StoreFinishedSummaryLater(request, cells::AutoStoreSettings(i18n::SettingsFilePath()), &window,
                                     [shown](const QString& warning) {
                                         if (!shown) {
                                             return;
                                         }
                                         if (!warning.isEmpty()) {
                                             ShowMessage(shown, warning);
                                         } else if (auto* cells = shown->findChild<CellsMenu*>()) {
                                             cells->Refresh();
                                         }
                                     });
}

} // namespace loadpanel::console
