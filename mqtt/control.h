#pragma once
// Commands taken from the broker on .../set, and the side that carries them out. The window's session and
// loadctl each implement ControlTarget; this library only parses, checks, refuses and answers.

#include "preset_limits.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace loadpanel::mqtt {

struct ControlCommand {
    enum class Kind { OutputOn, OutputOff, Clear, SetPresets };
    Kind kind = Kind::OutputOff;
    // SetPresets only, in register units; a preset not given keeps what the module holds.
    std::optional<std::uint16_t> setCurrentMa;
    std::optional<std::uint16_t> cutoff10mV;
    std::optional<std::uint16_t> powerLimit10mW;

    // The presets given, over those the module holds.
    protocol::Presets PresetsOver(const protocol::Presets& held) const {
        return {setCurrentMa.value_or(held.setCurrentMa), cutoff10mV.value_or(held.cutoff10mV),
                powerLimit10mW.value_or(held.powerLimit10mW)};
    }
};

// The command word of the payload: "on", "off", "clear", "set".
const char* CommandWord(ControlCommand::Kind kind);

// A payload parsed and checked against the module's limits. Exactly one of command and refusal is set.
struct ParsedCommand {
    std::optional<ControlCommand> command;
    std::string refusal;
    std::string id; // the payload's "id", echoed in the reply; "" when none
};

// {"command":"set","set_current_a":1.5,"cutoff_v":3.0,"power_limit_w":10,"id":"x"}, {"command":"on"}, ... The
// preset keys are the reading's; the older current_A, cutoff_V and power_W are taken as well. Unknown keys,
// wrong types, values outside the limits and the address change are refused.
ParsedCommand ParseCommand(const std::string& payload);

class ControlTarget {
public:
    virtual ~ControlTarget() = default;

    // True while a capacity test runs on the module; every command is then refused.
    virtual bool CapacityRunning(int address) const = 0;

    // Carries out a checked command on the module at address. Calls done exactly once, on the thread that
    // called Execute, maybe later: with "" when the module confirmed, else with why not.
    virtual void Execute(int address, const ControlCommand& command, std::function<void(const std::string&)> done) = 0;
};

} // namespace loadpanel::mqtt
