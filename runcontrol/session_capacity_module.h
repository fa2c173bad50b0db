#pragma once
// The module of a test, through the window's session: each command's reply check is its step's outcome.

#include "module_session.h"
#include "recorded_capacity_module.h"

#include <optional>

namespace loadpanel::runcontrol {

class SessionCapacityModule : public RecordedCapacityModule {
    Q_OBJECT

public:
    explicit SessionCapacityModule(session::ModuleSession& session, QObject* parent = nullptr);

    void Read() override;
    void WritePresets(const PresetSet& presets) override;
    void ClearCounters() override;
    void SwitchOutput(bool on) override;
    void SetPolling(bool on) override;
    bool BeginLog(std::string& fileName, QString& problem) override;
    bool Reconnect() override;
    const protocol::MeasurementStore& Readings() const override { return session_.Readings(); }
    std::optional<double> SimulatedClock() const override;
    // The device of a simulated module (the demo's) and its clock's speed: a test on it is marked as simulated.
    void SetSimulatedDevice(const QString& device, double clock);

private:
    void Expect(session::Sender sender, Step step);
    void OnReplyChecked(session::Sender sender, protocol::ReplyVerdict verdict);
    void OnRefused(session::Sender sender, const QString& message);

    session::ModuleSession& session_;
    // The reply that ends the step under way.
    std::optional<session::Sender> awaited_;
    Step step_ = Step::kRead;
    QString simulatedDevice_;
    double simulatedClock_ = 1.0;
};

} // namespace loadpanel::runcontrol
