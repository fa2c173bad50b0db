/*
 * Ties one module session to a broker in both directions. Signals from the session become calls on
 * the owned Publisher, under the address the session has at that moment; without a single module's
 * address nothing is passed on. Commands come in through Execute, which refuses at once or parks
 * the callback in pending_ and starts the session's request. The reply or refusal signal with the
 * same sender then leads to Finish, which resumes polling if it was on and answers.
 */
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
                // Kept even when there is no address to publish under: Execute takes the presets a
                // command leaves out, and the baud code, from here.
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
                // Only a reply to the sender the command went out under ends it; one to another
                // sender's request is left alone. An empty error tells done that the command
                // succeeded.
                if (pending_ && pending_->sender == sender) {
                    Finish(verdict == protocol::ReplyVerdict::Accepted
                               ? std::string()
                               : session::ExchangeProblem::NotConfirmed(session_.CheckProblem()).toStdString());
                }
            });
    connect(&session_, &session::ModuleSession::requestRefused, this,
            [this](session::Sender sender, const QString& message) {
                if (pending_ && pending_->sender == sender) {
                    Finish(tr("已拒绝：%1").arg(message).toStdString());
                }
            });
}

SessionPublisher::~SessionPublisher() {
    // The Publisher was given this object as its ControlTarget. Left to the implicit teardown it
    // would outlive testRunning_, lastRegisters_ and pending_, which are declared after it and so
    // destroyed first, and a late command could reach them.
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
    // The address goes unread: one callback answers for the whole session. It is tested first
    // because calling an empty std::function throws.
    return testRunning_ && testRunning_();
}

void SessionPublisher::Execute(int address, const ControlCommand& command,
                               std::function<void(const std::string&)> done) {
    // Refusals the session would raise as message boxes in the window are answered here instead, in the window's
    // language as those boxes are.
    const std::optional<int> current = Address();
    if (!current || *current != address) {
        // With module 3 connected and a command for 5, the inner arg puts 3 into %1 and the outer
        // one 5 into %2; with none connected, the only placeholder gets 5.
        done((current ? tr("本机连接的是模块 %1，不是 %2").arg(*current) : tr("本机未连接模块，不是 %1"))
                 .arg(address)
                 .toStdString());
        return;
    }
    if (!session_.PortIsOpen()) {
        done(tr("串口未打开").toStdString());
        return;
    }
    if (pending_) {
        done(tr("上一条命令尚未完成").toStdString());
        return;
    }
    using Kind = ControlCommand::Kind;
    protocol::Presets presets;
    int baudCode = -1;
    session::Sender sender = session::Sender::PowerSwitch;
    if (!ModuleStateRefusal(command, session_.Values().PowerState != 0).empty()) {
        // The rule's only refusal is a clear with the output on; its words here are the window's.
        done(tr("请先关闭输出，再清零计数").toStdString());
        return;
    }
    if (command.kind == Kind::Clear) {
        sender = session::Sender::DataClear;
    } else if (command.kind == Kind::SetPresets) {
        if (!lastRegisters_) {
            done(tr("请先读取模块：未给出的预设取自它的上一次读数").toStdString());
            return;
        }
        const auto& r = *lastRegisters_;
        presets = command.PresetsOver(protocol::PresetsOf(r));
        baudCode = r[protocol::RegBaudCode];
        sender = session::Sender::Set;
    }
    // A command stops polling, as the window's buttons do; polling goes on once the command is answered.
    pending_ = Pending{sender, session_.Acquiring(), std::move(done)};
    // pending_ is already filled here, so a refusal signalled from inside one of these calls finds
    // its command. Acquiring() was likewise read before a call could stop polling.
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
    // Callers must have checked that pending_ is filled. It is emptied before done runs, so that
    // done may lead straight to the next command without Execute refusing it as one too many.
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
