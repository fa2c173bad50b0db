#pragma once
// The module of a test, through the window's session: each command's reply check is its step's outcome.

#include "capacity_module.h"
#include "module_session.h"

#include <optional>

namespace loadpanel::runcontrol {

class SessionCapacityModule : public CapacityModule {
    Q_OBJECT

public:
    explicit SessionCapacityModule(session::ModuleSession& session, QObject* parent = nullptr);

    void Read() override;
    void WritePresets(const PresetSet& presets) override;
    void ClearCounters() override;
    void SwitchOutput(bool on) override;
    void SetPolling(bool on) override;
    bool BeginLog(std::string& fileName, QString& problem) override;
    QString SaveLog() override;
    std::string LogFolder() const override;
    void MarkNextReading(const char* word) override { session_.MarkNextDataRow(word); }
    bool Reconnect() override;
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
    QStringList logProblems_;
    QString simulatedDevice_;
    double simulatedClock_ = 1.0;
};

} // namespace loadpanel::runcontrol
