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
    std::string id;   // the payload's "id", echoed in the reply; "" when none
    std::string word; // the payload's "command" as read, even when refused; "" when none could be read
    std::optional<std::int64_t> sentAtMs; // the payload's "sent_at": milliseconds since the Unix epoch, UTC
};

// {"command":"set","set_current_a":1.5,"cutoff_v":3.0,"power_limit_w":10,"id":"x"}, {"command":"on"}, ... The
// preset keys are the reading's; the older current_A, cutoff_V and power_W are taken as well. Unknown keys,
// wrong types, values outside the limits and the address change are refused.
ParsedCommand ParseCommand(const std::string& payload);

// How far ahead of this computer's clock a command's sent_at may be (the two clocks differ a little).
constexpr std::int64_t kCommandFutureMs = 5000;

// Why a command may not act though it parsed, or "": a retained message is never a command (it would act
// again at every connect), nor is one sent more than maxAgeMs ago or more than kCommandFutureMs ahead.
std::string StaleCommandRefusal(bool retained, std::optional<std::int64_t> sentAtMs, std::int64_t nowMs,
                                std::int64_t maxAgeMs);

// Why the module may not take a checked command in its present state, or "": counters are cleared only with
// the output off. Every front end that carries out broker commands asks this first.
std::string ModuleStateRefusal(const ControlCommand& command, bool outputOn);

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
