#pragma once
// A finished test's or program's summary into the cell library, against its label: one step for loadctl test
// and loadctl run. A library that fails is a warning on stderr; the run's files and status stand.

#include <QObject>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace loadpanel::cli {

// `then` runs once the store is done, or at once when there is nothing to store.
void StoreInCellLibrary(const std::string& label, const std::string& summaryPath, std::uint8_t address,
                        QObject* context, std::ostream& err, std::function<void()> then);

} // namespace loadpanel::cli
