/*
 * Runs a pulse series as a state machine driven by the host. Start, and later Feed, hand out a
 * current to write; the host reports the write through Acknowledged, and the readings passed to
 * Feed move the series on from there. Each pulse goes through waiting for I1, holding it, waiting
 * for I2 and the pulse itself, and Finish then records it and asks for I1 again or ends the
 * series. Times are in milliseconds and must share one clock, since acknowledgement times are
 * compared with the readings' own.
 */
#include "program_pulse.h"

#include <algorithm>
#include <cmath>

namespace loadpanel::capacity {

namespace {

constexpr double kVoltageStepV = 0.01;       // the module's voltage register
constexpr std::int64_t kAckTimeoutMs = 3000; // a write not acknowledged by then spoils the pulse

// Works on its own copy, so sorting leaves the caller's order alone. Needs at least one value,
// which Summary checks. With 40, 42, 47 and 51 it gives (42 + 47) / 2 = 44.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

} // namespace

PulseSeries::PulseSeries(const PulseParameters& parameters, double i1A, double i2A, double cutoffV)
    : p_(parameters), i1A_(i1A), i2A_(i2A), cutoffV_(cutoffV) {}

double PulseSeries::Start(std::int64_t ms) {
    phase_ = Phase::kAwaitI1;
    issuedMs_ = ms;
    return i1A_;
}

// Moves on only from a waiting phase; an acknowledgement in another phase changes nothing. The
// trip flag is cleared at I1, so it covers both the hold and the pulse that follows.
void PulseSeries::Acknowledged(std::int64_t ms) {
    if (phase_ == Phase::kAwaitI1) {
        phase_ = Phase::kHold;
        heldFromMs_ = ms;
        held_.clear();
        tripSeen_ = false;
    } else if (phase_ == Phase::kAwaitI2) {
        phase_ = Phase::kPulse;
        ackMs_ = ms;
        stepped_.clear();
    }
}

// The status is noted before judging, so a flag on the very reading that completes a pulse still
// rejects it.
std::optional<double> PulseSeries::Feed(const protocol::Measurement& reading) {
    registerMohm_ = reading.ResistanceMohm();
    if (reading.status != 0) {
        tripSeen_ = true;
    }
    return Judge(reading);
}

std::optional<double> PulseSeries::Judge(const protocol::Measurement& reading) {
    const std::int64_t ms = reading.acceptedMs;
    switch (phase_) {
    case Phase::kDone:
    case Phase::kAwaitI1:
        return std::nullopt;
    case Phase::kHold: {
        if (ms <= heldFromMs_) {
            return std::nullopt; // taken before I1 was in place
        }
        held_.push_back(reading);
        while (held_.size() > static_cast<std::size_t>(p_.meanReadings)) {
            held_.pop_front();
        }
        const bool heldLongEnough = static_cast<double>(ms - heldFromMs_) >= p_.holdS * 1000.0;
        // Spacing runs from the start of the previous pulse, so the first one has none to wait
        // for.
        const bool spaced = !lastPulseMs_ || static_cast<double>(ms - *lastPulseMs_) >= p_.spacingS * 1000.0;
        if (!heldLongEnough || !spaced || held_.size() < static_cast<std::size_t>(p_.meanReadings)) {
            return std::nullopt;
        }
        // Must be zeroed first, because the means are summed into it.
        current_ = PulseResult{};
        for (const protocol::Measurement& m : held_) {
            current_.v1V += m.VoltageV() / static_cast<double>(held_.size());
            current_.i1A += m.CurrentA() / static_cast<double>(held_.size());
        }
        current_.startMs = ms;
        lastPulseMs_ = ms;
        issuedMs_ = ms;
        phase_ = Phase::kAwaitI2;
        return i2A_;
    }
    case Phase::kAwaitI2:
        if (ms - issuedMs_ > kAckTimeoutMs) {
            current_.rejected = "write_unacknowledged";
            return Finish(ms);
        }
        return std::nullopt;
    case Phase::kPulse: {
        if (ms > ackMs_) {
            stepped_.push_back(reading);
        }
        if (static_cast<double>(ms - ackMs_) < p_.pulseS * 1000.0) {
            return std::nullopt;
        }
        // V2 is interpolated at this moment. With I2 acknowledged at 10000 ms and v2AtS 1, the
        // target is 11000; readings of 3.60 V at 10800 and 3.56 V at 11200 give a share of 0.5 and
        // V2 = 3.58 V.
        const double target = static_cast<double>(ackMs_) + p_.v2AtS * 1000.0;
        const protocol::Measurement* before = nullptr;
        const protocol::Measurement* after = nullptr;
        for (const protocol::Measurement& m : stepped_) {
            if (static_cast<double>(m.acceptedMs) <= target) {
                before = &m;
            }
            if (!after && static_cast<double>(m.acceptedMs) >= target) {
                after = &m;
            }
        }
        if (!before || !after) {
            current_.rejected = "no_reading_around_v2";
            return Finish(ms);
        }
        const double span = static_cast<double>(after->acceptedMs - before->acceptedMs);
        // A reading exactly on the target is both `before` and `after`; the span is then 0 and its
        // values are taken as they are.
        const double share = span > 0 ? (target - static_cast<double>(before->acceptedMs)) / span : 0.0;
        current_.v2V = before->VoltageV() + share * (after->VoltageV() - before->VoltageV());
        current_.i2A = before->CurrentA() + share * (after->CurrentA() - before->CurrentA());
        const double deltaV = current_.v1V - current_.v2V;
        const double deltaI = current_.i2A - current_.i1A;
        // The first reason that fits is kept. The current step is checked before the division,
        // which keeps deltaI above zero there.
        if (tripSeen_) {
            current_.rejected = "protection";
        } else if (current_.v2V < cutoffV_) {
            current_.rejected = "below_cutoff";
        } else if (deltaI <= 0.005) {
            current_.rejected = "no_current_step";
        } else if (deltaV + 1e-9 < p_.minDeltaSteps * kVoltageStepV) {
            current_.rejected = "delta_v_small";
        } else {
            // 0.12 V over 2.0 A is 60 mΩ; a lead offset of 5 leaves 55.
            current_.resistanceMohm = deltaV / deltaI * 1000.0 - p_.leadMohm;
        }
        return Finish(ms);
    }
    }
    return std::nullopt;
}

// Rejected pulses count towards the planned number too, so a series ends even if none is accepted.
std::optional<double> PulseSeries::Finish(std::int64_t ms) {
    pulses_.push_back(current_);
    if (static_cast<int>(pulses_.size()) >= p_.pulses) {
        phase_ = Phase::kDone;
        return std::nullopt;
    }
    phase_ = Phase::kAwaitI1;
    issuedMs_ = ms;
    return i1A_;
}

PulseSummary PulseSeries::Summary() const {
    PulseSummary s;
    s.pulses = pulses_;
    s.registerMohm = registerMohm_;
    std::vector<double> accepted;
    for (const PulseResult& r : pulses_) {
        if (r.resistanceMohm) {
            accepted.push_back(*r.resistanceMohm);
        }
    }
    s.accepted = static_cast<int>(accepted.size());
    // With no accepted pulse, median and spread stay empty; with one, the spread is 0.
    if (!accepted.empty()) {
        s.medianMohm = Median(accepted);
        const auto [low, high] = std::minmax_element(accepted.begin(), accepted.end());
        s.spreadMohm = *high - *low;
    }
    return s;
}

} // namespace loadpanel::capacity
