#include "payloads.h"

#include "data_file.h"
#include "registers.h"

#include <QJsonDocument>

namespace loadpanel::mqtt {

QJsonObject ReadingObject(const std::string& bench, int address, std::uint64_t seq, const protocol::Measurement& m,
                          const protocol::Presets& presets) {
    return {
        {"bench", QString::fromStdString(bench)},
        {"address", address},
        {"seq", static_cast<qint64>(seq)},
        {"time", QString::fromStdString(log::FormatDataTime(m.acceptedMs))},
        {"time_ms", static_cast<qint64>(m.acceptedMs)},
        {"current_A", m.CurrentA()},
        {"voltage_V", m.VoltageV()},
        {"power_W", m.PowerW()},
        {"capacity_Ah", m.CapacityAh()},
        {"energy_Wh", m.EnergyWh()},
        {"resistance_mOhm", m.ResistanceMohm()},
        {"temperature_C", m.TemperatureC()},
        {"discharge_s", static_cast<qint64>(m.dischargeSeconds)},
        {"protection", QString::fromStdString(protocol::ProtectionWord(m.status))},
        {"output_on", m.outputOn},
        {"set_current_A", presets.setCurrentMa / 1000.0},
        {"cutoff_V", presets.cutoff10mV / 100.0},
        {"power_limit_W", presets.powerLimit10mW / 100.0},
    };
}

QJsonObject EventObject(const std::string& bench, int address, const char* word, std::int64_t msSinceEpoch) {
    return {
        {"event", QString::fromLatin1(word)},
        {"bench", QString::fromStdString(bench)},
        {"address", address},
        {"time", QString::fromStdString(log::FormatDataTime(msSinceEpoch))},
        {"time_ms", static_cast<qint64>(msSinceEpoch)},
    };
}

std::string Compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace loadpanel::mqtt
