#pragma once
// A finished test's results into the cell library by themselves: what the window, loadctl test, a recovery and a
// program's end call. The library is written by loadctl-cells, so the caller never loads Qt SQL; a library that
// cannot be written is a warning, never the test's failure. Qt Core only.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace loadpanel::cells {

// From the program's settings file: [cells] store_results (true unless set false) and library (a file or a
// postgresql:// address; empty: the default file in the data folder).
struct AutoStore {
    bool enabled = true;
    QString library;
    QString passwordFile;
};
AutoStore AutoStoreSettings(const QString& settingsFile);

struct StoreRequest {
    QString label;            // the cell's ID; empty: nothing is stored, a test without a label names no cell
    QString summaryPath;      // <log>.summary.json; its data file beside it gives the result's key
    bool interrupted = false; // a report recovered after a crash
    QString bench;
    std::optional<int> moduleAddress;
};

// loadctl-cells beside the program, else the one of the build tree.
QString CellsHelperPath();
QStringList StoreArguments(const StoreRequest& request, const AutoStore& store);

// Whether the request is one to store under these settings.
bool WantsStoring(const StoreRequest& request, const AutoStore& store);
// Waits for it: "" when stored (or when there is nothing to store), else the warning to show.
QString StoreFinishedSummary(const StoreRequest& request, const AutoStore& store);
// From the event loop: `done` gets "" or the warning, on `context`'s thread, unless `context` is gone first; the
// store itself goes on without it, and the program's end waits for it.
// False, and `done` never called, when there is nothing to store (storing off, no label, no summary file).
bool StoreFinishedSummaryLater(const StoreRequest& request, const AutoStore& store, QObject* context,
                               std::function<void(const QString& warning)> done);

} // namespace loadpanel::cells
