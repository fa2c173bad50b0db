/*
 * Simulates a discharging cell behind a serial port, driven by Qt timers. Each request is logged
 * in commands and answered later through stepDone, so a caller must return to the event loop
 * before it sees a reply. Poll ticks drain the cell while the output is on, and readings go into
 * the store before they are signalled.
 */
#include "fake_module.h"

#include <QDateTime>

namespace loadpanel::runcontrol {

FakeModule::FakeModule(std::string folder) : folder_(std::move(folder)) {
    poll_.setInterval(20);
    connect(&poll_, &QTimer::timeout, this, [this] {
        if (!portOpen_) {
            return;
        }
        if (outputOn) {
            voltageV -= 0.05;
            capacityMah += 10;
            // The margin absorbs rounding from repeated subtraction: 4.10 V with a 3.5 V cut-off
            // trips on the twelfth tick, at 120 mAh. That tick's reading already shows the output
            // off.
            if (voltageV <= presets.presets.CutoffV() + 1e-9) {
                outputOn = false;
                status = 1;
            }
        }
        TellReading();
    });
}

protocol::Measurement FakeModule::Now() const {
    protocol::Measurement m;
    m.acceptedMs = QDateTime::currentMSecsSinceEpoch();
    // The cast truncates, so adding 0.5 rounds to the nearest 10 mV.
    m.voltage10mV = static_cast<std::uint16_t>(voltageV * 100 + 0.5);
    m.currentMa = outputOn ? static_cast<std::uint16_t>(presets.presets.setCurrentMa) : 0;
    m.capacityMah = capacityMah;
    // Multiplied first because integer 37 / 10 would be 3; 120 mAh gives 444 mWh.
    m.energyMwh = capacityMah * 37 / 10;
    m.temperatureC = 30;
    m.status = status;
    m.outputOn = outputOn;
    return m;
}

void FakeModule::TellReading() {
    const protocol::Measurement m = Now();
    const protocol::MeasurementEvents events = store_.Append(m);
    emit reading(m, baudCode, events);
}

// failStep is checked now but portOpen_ only when the reply fires, so a port lost in between fails
// the step with an empty text. The step's effect on the fields stays even when it is answered as
// failed.
void FakeModule::Done(Step step, bool ok) {
    const bool failed = failStep && *failStep == step;
    QTimer::singleShot(0, this, [this, step, ok, failed] {
        emit stepDone(step, ok && !failed && portOpen_, failed ? QStringLiteral("无应答") : QString());
    });
}

void FakeModule::Read() {
    commands << QStringLiteral("read");
    // Queued before Done's reply, so the reading arrives ahead of stepDone.
    QTimer::singleShot(0, this, [this] {
        if (portOpen_) {
            TellReading();
        }
    });
    Done(Step::kRead);
}

void FakeModule::WritePresets(const PresetSet& p) {
    commands << QStringLiteral("presets %1 A %2 V %3 W baud %4 out %5")
                    .arg(p.presets.SetCurrentA())
                    .arg(p.presets.CutoffV())
                    .arg(p.presets.PowerLimitW())
                    .arg(p.baudCode)
                    .arg(p.outputOn ? 1 : 0);
    presets = p;
    Done(Step::kPresets);
}

void FakeModule::ClearCounters() {
    commands << QStringLiteral("clear");
    capacityMah = 0;
    // The re-read a second later, shortened.
    QTimer::singleShot(30, this, [this] {
        if (portOpen_) {
            TellReading();
        }
        Done(Step::kClear);
    });
}

void FakeModule::SwitchOutput(bool on) {
    commands << (on ? QStringLiteral("on") : QStringLiteral("off"));
    if (portOpen_) {
        outputOn = on;
        status = 0;
    }
    Done(Step::kOutput);
}

void FakeModule::SetPolling(bool on) {
    // An unchanged state is not logged, so commands holds only real switches.
    if (on == poll_.isActive()) {
        return;
    }
    commands << (on ? QStringLiteral("poll") : QStringLiteral("stop poll"));
    if (on) {
        poll_.start();
    } else {
        poll_.stop();
    }
}

bool FakeModule::BeginLog(std::string& fileName, QString&) {
    commands << QStringLiteral("log");
    logName = fileName;
    return true;
}

QString FakeModule::SaveLog() {
    commands << QStringLiteral("save");
    return saveSays;
}

bool FakeModule::Reconnect() {
    commands << QStringLiteral("reconnect");
    // Polling stays stopped after a reconnect until SetPolling(true).
    portOpen_ = pluggedIn_;
    return portOpen_;
}

void FakeModule::Unplug() {
    pluggedIn_ = false;
    portOpen_ = false;
    // Stopped directly, so no "stop poll" is logged; outputOn keeps its value.
    poll_.stop();
    commands << QStringLiteral("lost");
    emit deviceLost();
}

} // namespace loadpanel::runcontrol
