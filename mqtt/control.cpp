/*
 * Turns the text of a broker command into a checked ControlCommand or a refusal in words, and
 * holds two later checks that depend on time and on the module. ParseCommand goes through size,
 * JSON shape, id, command word and then the remaining keys, and stops at the first thing wrong.
 * The id and word are read early so that later refusals can carry them back to the sender.
 * StaleCommandRefusal and ModuleStateRefusal are given the clock and the output state as
 * arguments, and return "" when they have no objection. Nothing here keeps state between calls.
 */
#include "control.h"

#include "clear_rule.h"
#include "preset_limits.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace loadpanel::mqtt {

namespace {

constexpr std::size_t kMaxPayload = 4096;
constexpr std::size_t kMaxId = 64;

// Counted in UTF-16 units, as QString does; a longer command word is cut to this before it is
// echoed in a reply.
constexpr qsizetype kMaxWord = 32;

// Leaves command empty, which is what marks the result as refused.
ParsedCommand Refused(std::string why, std::string id = {}, std::string word = {}) {
    ParsedCommand parsed;
    parsed.refusal = std::move(why);
    parsed.id = std::move(id);
    parsed.word = std::move(word);
    return parsed;
}

// Ties a JSON key to the limit that checks it and, by pointer to member, to the field it fills, so
// the parsing loop needs no branch for each preset.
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
    // Reached only with a value outside the enum. The switch has no default, so a compiler can
    // warn when a new Kind is not handled.
    return "?";
}

ParsedCommand ParseCommand(const std::string& payload) {
    if (payload.size() > kMaxPayload) {
        return Refused("command is longer than 4096 bytes");
    }
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(payload.data(), static_cast<qsizetype>(payload.size())), &error);
    // A top-level array is valid JSON too, but has no keys to read.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return Refused("command is not a JSON object");
    }
    const QJsonObject object = document.object();
    std::string id;
    // A missing id is fine and stays "", but "id": null is present and not a string, so it is
    // refused.
    if (object.contains("id")) {
        const QJsonValue value = object.value("id");
        if (!value.isString() || value.toString().size() > static_cast<qsizetype>(kMaxId)) {
            return Refused("id must be a string of at most 64 characters");
        }
        id = value.toString().toStdString();
    }
    // A missing or non-string "command" reads as an empty string and ends in the last refusal of
    // the chain below.
    const QString word = object.value("command").toString();
    const std::string read = word.left(kMaxWord).toStdString();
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
        return Refused("the address change is not taken from the broker", id, read);
    } else {
        return Refused("command must be one of on, off, clear, set", id, read);
    }
    std::optional<std::int64_t> sentAt;
    // Each key is looked at for every command word, so a misspelt key refuses the whole command
    // instead of being passed over.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        if (key == "id" || key == "command") {
            continue;
        }
        if (key == "sent_at") {
            // A whole number of milliseconds; a double holds every one up to 2^53 exactly.
            const double ms = it.value().toDouble(-1);
            // The range is tested before the cast, because casting a double outside the range of
            // int64 is undefined. 1500.5 casts to 1500, differs from itself and is refused.
            if (!it.value().isDouble() || ms < 0 || ms > 9007199254740992.0 ||
                ms != static_cast<double>(static_cast<std::int64_t>(ms))) {
                return Refused("sent_at must be whole milliseconds since 1970-01-01 UTC", id, read);
            }
            sentAt = static_cast<std::int64_t>(ms);
            continue;
        }
        const PresetKey* preset = nullptr;
        for (const PresetKey& candidate : kPresetKeys) {
            if (key == QLatin1String(candidate.key)) {
                preset = &candidate;
            }
        }
        // Preset keys go with "set" alone: {"command":"on","set_current_a":1} is refused here as
        // well.
        if (preset == nullptr || command.kind != ControlCommand::Kind::SetPresets) {
            return Refused("unknown key " + key.left(32).toStdString() + " for " + read, id, read);
        }
        if (!it.value().isDouble()) {
            return Refused(std::string(preset->key) + " must be a number", id, read);
        }
        const double value = it.value().toDouble();
        const std::optional<std::uint16_t> raw = protocol::PresetRegister(*preset->limit, value);
        if (!raw) {
            return Refused(protocol::PresetRangeText(*preset->limit, value), id, read);
        }
        // The older spelling fills the same field as the newer one. QJsonObject iterates in key
        // order, so with both current_A and set_current_a given, set_current_a comes later and
        // wins.
        command.*(preset->field) = raw;
    }
    // A bare {"command":"set"} would otherwise pass as a command that changes nothing.
    if (command.kind == ControlCommand::Kind::SetPresets && !command.setCurrentMa && !command.cutoff10mV &&
        !command.powerLimit10mW) {
        return Refused("set needs at least one of set_current_a, cutoff_v, power_limit_w", id, read);
    }
    ParsedCommand parsed;
    parsed.command = command;
    parsed.id = std::move(id);
    parsed.word = read;
    parsed.sentAtMs = sentAt;
    return parsed;
}

std::string StaleCommandRefusal(bool retained, std::optional<std::int64_t> sentAtMs, std::int64_t nowMs,
                                std::int64_t maxAgeMs) {
    if (retained) {
        return "a retained command is never carried out: publish commands without the retain flag";
    }
    // Without sent_at the age cannot be told, so the command passes.
    if (!sentAtMs) {
        return "";
    }
    // With nowMs 100000 the latest accepted sent_at is 105000; 107500 is refused as 7 s ahead, the
    // division dropping the rest.
    if (*sentAtMs > nowMs + kCommandFutureMs) {
        return "stale command: sent_at is " + std::to_string((*sentAtMs - nowMs) / 1000) +
               " s ahead of this computer's clock (at most 5 s)";
    }
    // Exactly maxAgeMs old still passes. With a limit of 30000, a command sent 45500 ms ago is
    // refused as 45 s old.
    if (nowMs - *sentAtMs > maxAgeMs) {
        return "stale command: sent " + std::to_string((nowMs - *sentAtMs) / 1000) + " s ago (at most " +
               std::to_string(maxAgeMs / 1000) + " s)";
    }
    return "";
}

std::string ModuleStateRefusal(const ControlCommand& command, bool outputOn) {
    if (command.kind == ControlCommand::Kind::Clear && !protocol::ClearAllowed(outputOn ? 1 : 0)) {
        return protocol::kClearRefusal;
    }
    return "";
}

} // namespace loadpanel::mqtt
