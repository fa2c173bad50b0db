#pragma once
// The workbook and data file a watch writes for one module with --output NAME.xlsx, as the window's record button
// keeps them. Behind an interface, so that the program that runs the other commands links no workbook library
// (see loadctl_main.h).

#include "measurement.h"
#include "reply.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace loadpanel::cli {

class WatchWorkbook {
public:
    virtual ~WatchWorkbook() = default;
    // False when its journal or data file could not be made (said already).
    virtual bool Begun() const = 0;
    virtual void Append(const protocol::Reading& reading, const protocol::Measurement& measurement,
                        const protocol::MeasurementEvents& events) = 0;
    // Saves it and tells where (through `say`, which a quiet watch silences); false when something is in no file.
    virtual bool Close(const std::function<void(const std::string&)>& say) = 0;
};

// Begins the workbook `name` in `folder`; what goes wrong, and a name other than the one asked for, go to `err`.
using WorkbookOpener = std::function<std::unique_ptr<WatchWorkbook>(const std::string& folder, const std::string& name,
                                                                    std::ostream& err)>;

std::unique_ptr<WatchWorkbook> OpenWatchWorkbook(const std::string& folder, const std::string& name, std::ostream& err);

} // namespace loadpanel::cli
