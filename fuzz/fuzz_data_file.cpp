// Feeds arbitrary bytes to the data-file reader: a file it refuses gives a message naming a line and no
// readings; a file it takes writes out again, through the writer, to one that reads back to the same readings.
#include "data_file.h"
#include "data_file_reader.h"
#include "fuzz_scratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace loadpanel;

namespace {

bool Same(const protocol::Measurement& a, const protocol::Measurement& b) {
    return a.acceptedMs == b.acceptedMs && a.currentMa == b.currentMa && a.voltage10mV == b.voltage10mV &&
           a.powerMw == b.powerMw && a.capacityMah == b.capacityMah && a.energyMwh == b.energyMwh &&
           a.resistanceMohm == b.resistanceMohm && a.temperatureC == b.temperatureC &&
           a.dischargeSeconds == b.dischargeSeconds && a.status == b.status && a.outputOn == b.outputOn;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<protocol::Measurement> readings;
    std::string error;
    if (!log::ParseDataFile(text, readings, error)) {
        Require(readings.empty());
        Require(error.find("第 ") != std::string::npos && error.find(" 行") != std::string::npos);
        return 0;
    }
    Require(error.empty());
    const std::string path = ScratchFolder("fuzz_data_file") + "/again.data.csv";
    std::remove(path.c_str());
    std::string why;
    auto file = log::DataFile::Create(path, 0, false, why);
    Require(file != nullptr);
    for (const protocol::Measurement& m : readings) {
        Require(file->Append(m, ""));
    }
    file.reset();
    std::vector<protocol::Measurement> again;
    Require(log::ReadDataFile(path, again, why));
    Require(again.size() == readings.size());
    for (std::size_t i = 0; i < readings.size(); ++i) {
        Require(Same(again[i], readings[i]));
    }
    return 0;
}
