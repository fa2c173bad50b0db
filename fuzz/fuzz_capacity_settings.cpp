// Feeds arbitrary bytes to the reader of a test's settings file, which the next start reads from the workbook
// folder to offer a crashed test's report: whatever it accepts, it writes back and reads again the same.
#include "capacity_settings.h"
#include "fuzz_scratch.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace loadpanel::capacity;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<CapacitySettings> read = ReadSettingsJson(text, error);
    if (!read) {
        Require(!error.empty());
        return 0;
    }
    // What it accepted, written and read again, is the same file.
    const std::string written = SettingsJson(*read);
    const std::optional<CapacitySettings> again = ReadSettingsJson(written, error);
    Require(again.has_value());
    Require(SettingsJson(*again) == written);
    return 0;
}
