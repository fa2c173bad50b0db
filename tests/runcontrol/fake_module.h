#pragma once
// A module for the controller's tests: a cell that loses 50 mV a reading under load and trips UVLO at the
// cut-off, replies one event-loop turn later, and a port that can be pulled.

#include "capacity_module.h"

#include <QStringList>
#include <QTimer>

namespace loadpanel::runcontrol {

class FakeModule : public CapacityModule {
    Q_OBJECT

public:
    explicit FakeModule(std::string folder);

    void Read() override;
    void WritePresets(const PresetSet& presets) override;
    void ClearCounters() override;
    void SwitchOutput(bool on) override;
    void SetPolling(bool on) override;
    bool BeginLog(std::string& fileName, QString& problem) override;
    QString SaveLog() override;
    std::string LogFolder() const override { return folder_; }
    void MarkNextReading(const char* word) override { commands << QStringLiteral("mark ") + QLatin1String(word); }
    bool Reconnect() override;
    const protocol::MeasurementStore& Readings() const override { return store_; }

    // The port goes; it can be had again once Replug() is called.
    void Unplug();
    void Replug() { pluggedIn_ = true; }

    QStringList commands;                         // what was asked, in order
    QString saveSays;                             // what the log's save tells
    std::optional<CapacityModule::Step> failStep; // answered as failed
    bool outputOn = false;
    double voltageV = 4.10;
    int baudCode = 3;
    std::uint32_t capacityMah = 777; // before the clear
    std::uint16_t status = 0;
    PresetSet presets;
    std::string logName;

private:
    void Done(Step step, bool ok = true);
    protocol::Measurement Now() const;
    void TellReading(); // keeps the reading of now and tells it, as a module's pipeline does

    std::string folder_;
    bool pluggedIn_ = true;
    bool portOpen_ = true;
    QTimer poll_;
    protocol::MeasurementStore store_;
};

} // namespace loadpanel::runcontrol
