#include "control.h"

#include "preset_limits.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace loadpanel::mqtt {

namespace {

constexpr std::size_t kMaxPayload = 4096;
constexpr std::size_t kMaxId = 64;

ParsedCommand Refused(std::string why, std::string id = {}) {
    ParsedCommand parsed;
    parsed.refusal = std::move(why);
    parsed.id = std::move(id);
    return parsed;
}

struct PresetKey {
    const char* key;
    const protocol::PresetLimit* limit;
    std::optional<std::uint16_t> ControlCommand::*field;
};
const PresetKey kPresetKeys[] = {
    {"set_current_a", &protocol::kSetCurrentLimit, &ControlCommand::setCurrentMa},
    {"cutoff_v", &protocol::kCutoffVoltageLimit, &ControlCommand::cutoff10mV},
    {"power_limit_w", &protocol::kPowerLimitLimit, &ControlCommand::powerLimit10mW},
    // The keys of the first payloads, for scripts written against them.
    {"current_A", &protocol::kSetCurrentLimit, &ControlCommand::setCurrentMa},
    {"cutoff_V", &protocol::kCutoffVoltageLimit, &ControlCommand::cutoff10mV},
    {"power_W", &protocol::kPowerLimitLimit, &ControlCommand::powerLimit10mW},
};

} // namespace

const char* CommandWord(ControlCommand::Kind kind) {
    switch (kind) {
    case ControlCommand::Kind::OutputOn:
        return "on";
    case ControlCommand::Kind::OutputOff:
        return "off";
    case ControlCommand::Kind::Clear:
        return "clear";
    case ControlCommand::Kind::SetPresets:
        return "set";
    }
    return "?";
}

ParsedCommand ParseCommand(const std::string& payload) {
    if (payload.size() > kMaxPayload) {
        return Refused("command is longer than 4096 bytes");
    }
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(payload.data(), static_cast<qsizetype>(payload.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return Refused("command is not a JSON object");
    }
    const QJsonObject object = document.object();
    std::string id;
    if (object.contains("id")) {
        const QJsonValue value = object.value("id");
        if (!value.isString() || value.toString().size() > static_cast<qsizetype>(kMaxId)) {
            return Refused("id must be a string of at most 64 characters");
        }
        id = value.toString().toStdString();
    }
    const QString word = object.value("command").toString();
    ControlCommand command;
    if (word == "on") {
        command.kind = ControlCommand::Kind::OutputOn;
    } else if (word == "off") {
        command.kind = ControlCommand::Kind::OutputOff;
    } else if (word == "clear") {
        command.kind = ControlCommand::Kind::Clear;
    } else if (word == "set") {
        command.kind = ControlCommand::Kind::SetPresets;
    } else if (word == "set-address" || word == "address") {
        return Refused("the address change is not taken from the broker", id);
    } else {
        return Refused("command must be one of on, off, clear, set", id);
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        if (key == "id" || key == "command") {
            continue;
        }
        const PresetKey* preset = nullptr;
        for (const PresetKey& candidate : kPresetKeys) {
            if (key == QLatin1String(candidate.key)) {
                preset = &candidate;
            }
        }
        if (preset == nullptr || command.kind != ControlCommand::Kind::SetPresets) {
            return Refused("unknown key " + key.left(32).toStdString() + " for " + word.toStdString(), id);
        }
        if (!it.value().isDouble()) {
            return Refused(std::string(preset->key) + " must be a number", id);
        }
        const double value = it.value().toDouble();
        const std::optional<std::uint16_t> raw = protocol::PresetRegister(*preset->limit, value);
        if (!raw) {
            return Refused(protocol::PresetRangeText(*preset->limit, value), id);
        }
        command.*(preset->field) = raw;
    }
    if (command.kind == ControlCommand::Kind::SetPresets && !command.setCurrentMa && !command.cutoff10mV &&
        !command.powerLimit10mW) {
        return Refused("set needs at least one of set_current_a, cutoff_v, power_limit_w", id);
    }
    ParsedCommand parsed;
    parsed.command = command;
    parsed.id = std::move(id);
    return parsed;
}

} // namespace loadpanel::mqtt
