#include "session_publisher.h"

#include "address_rule.h"
#include "address_text.h"
#include "exchange_problem.h"
#include "registers.h"

#include <QJsonDocument>

namespace loadpanel::mqtt {

SessionPublisher::SessionPublisher(session::ModuleSession& session, const BrokerSettings& settings, QObject* parent)
    : QObject(parent), session_(session), publisher_(std::make_unique<Publisher>(settings, this)) {
    connect(&session_.Pipeline(), &session::ReadingPipeline::accepted, this,
            [this](const session::AcceptedReading& taken) {
                lastRegisters_ = taken.reading.registers;
                if (const std::optional<int> address = Address()) {
                    publisher_->PublishMeasurement(*address, taken.measurement, taken.events, taken.previous,
                                                   protocol::PresetsOf(taken.reading.registers),
                                                   taken.reading.registers[protocol::RegBaudCode]);
                }
            });
    connect(&session_, &session::ModuleSession::acquisitionChanged, this, [this](bool on) {
        if (const std::optional<int> address = Address()) {
            publisher_->SetPolling(*address, on);
        }
    });
    connect(&session_, &session::ModuleSession::replyChecked, this,
            [this](session::Sender sender, protocol::ReplyVerdict verdict) {
                if (pending_ && pending_->sender == sender) {
                    Finish(verdict == protocol::ReplyVerdict::Accepted
                               ? std::string()
                               : session::ExchangeProblem::NotConfirmed(session_.CheckProblem()).toStdString());
                }
            });
    connect(&session_, &session::ModuleSession::requestRefused, this,
            [this](session::Sender sender, const QString& message) {
                if (pending_ && pending_->sender == sender) {
                    Finish("refused: " + message.toStdString());
                }
            });
}

SessionPublisher::~SessionPublisher() {
    publisher_.reset(); // no command arrives any more
}

std::optional<int> SessionPublisher::Address() const {
    const std::optional<std::uint8_t> address = session::AddressOf(session_.SlaveIdText());
    if (!address || !protocol::InRange(protocol::kModuleAddressRange, *address)) {
        return std::nullopt;
    }
    return *address;
}

void SessionPublisher::CapacityStarted(const std::string& settingsJson) {
    if (const std::optional<int> address = Address()) {
        publisher_->PublishCapacityStart(*address, settingsJson);
    }
}

void SessionPublisher::CapacityFinished(const std::string& summaryJson) {
    if (const std::optional<int> address = Address()) {
        publisher_->PublishCapacityStop(*address, summaryJson);
    }
}

bool SessionPublisher::CapacityRunning(int) const {
    return testRunning_ && testRunning_();
}

void SessionPublisher::Execute(int address, const ControlCommand& command,
                               std::function<void(const std::string&)> done) {
    // Refusals the session would raise as message boxes in the window are answered here instead.
    const std::optional<int> current = Address();
    if (!current || *current != address) {
        done("this bench talks to module " + (current ? std::to_string(*current) : std::string("(none)")) + ", not " +
             std::to_string(address));
        return;
    }
    if (!session_.PortIsOpen()) {
        done("the port is closed");
        return;
    }
    if (pending_) {
        done("busy with the previous command");
        return;
    }
    using Kind = ControlCommand::Kind;
    protocol::Presets presets;
    int baudCode = -1;
    session::Sender sender = session::Sender::PowerSwitch;
    if (std::string refusal = ModuleStateRefusal(command, session_.Values().PowerState != 0); !refusal.empty()) {
        done(refusal);
        return;
    }
    if (command.kind == Kind::Clear) {
        sender = session::Sender::DataClear;
    } else if (command.kind == Kind::SetPresets) {
        if (!lastRegisters_) {
            done("read the module first: the presets not given are taken from its last reading");
            return;
        }
        const auto& r = *lastRegisters_;
        presets = command.PresetsOver(protocol::PresetsOf(r));
        baudCode = r[protocol::RegBaudCode];
        sender = session::Sender::Set;
    }
    // A command stops polling, as the window's buttons do; polling goes on once the command is answered.
    pending_ = Pending{sender, session_.Acquiring(), std::move(done)};
    switch (command.kind) {
    case Kind::OutputOn:
    case Kind::OutputOff:
        session_.SwitchOutput(command.kind == Kind::OutputOn);
        break;
    case Kind::Clear:
        session_.ClearCounters();
        break;
    case Kind::SetPresets:
        session_.WritePresets(presets, baudCode, session_.Values().PowerState);
        break;
    }
}

void SessionPublisher::Finish(const std::string& error) {
    Pending pending = std::move(*pending_);
    pending_.reset();
    if (pending.resumePolling && !session_.Acquiring()) {
        session_.StartAcquisition();
    }
    pending.done(error);
}

} // namespace loadpanel::mqtt

// Its own meta-object code here, not in the library's shared one, so that a program using another class of the
// library links none of this one.
#include "moc_session_publisher.cpp"
