/*
 * Hands a finished summary to the result store and goes on with `then` by one of two routes: from
 * the store's callback, or directly when the store call returns false.
 */
#include "cell_store_step.h"

#include "language.h"
#include "result_store.h"

#include <utility>

namespace loadpanel::cli {

void StoreInCellLibrary(const std::string& label, const std::string& summaryPath, std::uint8_t address,
                        QObject* context, std::ostream& err, std::function<void()> then) {
    cells::StoreRequest request;
    request.label = QString::fromStdString(label);
    request.summaryPath = QString::fromStdString(summaryPath);
    request.moduleAddress = address;
    // err is captured by reference, so the stream must still exist when the callback runs; address
    // and then are copies.
    const bool storing = cells::StoreFinishedSummaryLater(request, cells::AutoStoreSettings(i18n::SettingsFilePath()),
                                                          context, [&err, address, then](const QString& warning) {
                                                              if (!warning.isEmpty()) {
                                                                  err << "loadctl: module " << int{address}
                                                                      << ": warning: " << warning.toStdString() << "\n";
                                                              }
                                                              then();
                                                          });
    // After false no callback is counted on, so the next step is run here.
    if (!storing) {
        then();
    }
}

} // namespace loadpanel::cli
