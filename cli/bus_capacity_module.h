#pragma once
// The module of a capacity test run by loadctl: its commands as exchanges on the line's one bus, each ending
// as soon as the reply is complete, its readings logged to the workbook and the data file as the window's are.

#include "bus.h"
#include "reading_pipeline.h"
#include "recorded_capacity_module.h"
#include "recorder.h"

#include <QStringList>

#include <optional>

namespace loadpanel::cli {

class BusCapacityModule : public runcontrol::RecordedCapacityModule {
    Q_OBJECT

public:
    BusCapacityModule(session::Link& link, session::Bus& bus, int baud, int timeoutMs, int retries,
                      std::uint8_t address, QString folder, QObject* parent = nullptr);

    void Read() override;
    void WritePresets(const runcontrol::PresetSet& presets) override;
    void ClearCounters() override;
    void SwitchOutput(bool on) override;
    void SetPolling(bool on) override;
    bool BeginLog(std::string& fileName, QString& problem) override;
    bool Reconnect() override;
    const protocol::MeasurementStore& Readings() const override { return pipeline_.Readings(); }

    const session::Recorder& Log() const { return recorder_; }
    // The line's poll tick: a read when the test polls and none of this module's is on the bus.
    void PollDue();

signals:
    // What the log could not do (a save elsewhere, a refused row), for standard error.
    void logProblem(const QString& text);

private:
    // Sends the frame on the bus; `then` gets what came of it.
    void Exchange(const protocol::Frame& request, bool read, std::function<void(const session::BusReply&)> then);
    // The step's command; `then` runs on success instead of ending the step (the clear's re-read).
    void Command(const protocol::Frame& request, Step step, std::function<void()> then = {});
    void ReadThen(Step step);
    // An accepted read block: kept, logged and told to the test. False when the reply does not decode.
    bool Accept(const session::BusReply& reply);
    void LinkLost();

    session::Link& link_;
    session::Bus& bus_;
    int baud_;
    int timeoutMs_;
    int retries_;
    std::uint8_t address_;
    QString folder_;
    session::Recorder recorder_;
    session::ReadingPipeline pipeline_; // this module's readings on the line
    bool polling_ = false;
    bool pollInFlight_ = false;
    bool lost_ = false;          // told the test the link is lost
    bool answeredAgain_ = false; // a poll was answered since
    std::int64_t lastAnsweredMs_ = 0;
};

} // namespace loadpanel::cli
