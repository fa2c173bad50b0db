#include "interrupt.h"

#include "termination_signals.h"

namespace loadpanel::cli {

Interrupt& Interrupt::Install() {
    static Interrupt* interrupt = new Interrupt();
    return *interrupt;
}

Interrupt::Interrupt() : signals_(std::make_unique<app::TerminationSignals>()) {
    connect(signals_.get(), &app::TerminationSignals::terminationRequested, this, &Interrupt::OnSignal);
}

Interrupt::~Interrupt() = default;

void Interrupt::OnSignal(int signalNumber) {
    // A second signal while the first one's stop is under way changes nothing: the stop is already asked.
    if (Requested()) {
        return;
    }
    signalNumber_ = signalNumber;
    emit requested();
}

} // namespace loadpanel::cli
