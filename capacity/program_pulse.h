#pragma once
// A DC internal-resistance pulse series: hold I1, take V1 and I1 as the mean of the last readings, step to I2,
// take V2 a fixed time after the write was acknowledged (interpolated between the readings around it), and
// R = (V1 - V2) / (I2 - I1) from the measured currents. The result is a DC resistance at that time and step,
// "DCIR (1 s, ΔI)", not what a 1 kHz AC meter shows.

#include "measurement.h"
#include "program.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace loadpanel::capacity {

struct PulseResult {
    std::int64_t startMs = 0; // the write to I2
    double v1V = 0, i1A = 0, v2V = 0, i2A = 0;
    std::optional<double> resistanceMohm; // empty when rejected
    std::string rejected;                 // why: "delta_v_small", "protection", "below_cutoff", ...
};

struct PulseSummary {
    std::vector<PulseResult> pulses;
    std::optional<double> medianMohm; // of the accepted pulses
    std::optional<double> spreadMohm; // their largest less their smallest
    int accepted = 0;
    double registerMohm = 0; // the module's own register at the end, shown beside
};

class PulseSeries {
public:
    PulseSeries(const PulseParameters& parameters, double i1A, double i2A, double cutoffV);

    // The set current the host must write now, if any. Start() is the first (I1).
    double Start(std::int64_t ms);
    std::optional<double> Feed(const protocol::Measurement& reading);
    void Acknowledged(std::int64_t ms);
    bool Done() const { return phase_ == Phase::kDone; }
    PulseSummary Summary() const;

private:
    enum class Phase { kAwaitI1, kHold, kAwaitI2, kPulse, kDone };
    std::optional<double> Judge(const protocol::Measurement& reading);
    std::optional<double> Finish(std::int64_t ms);

    PulseParameters p_;
    double i1A_, i2A_, cutoffV_;
    Phase phase_ = Phase::kAwaitI1;
    std::int64_t issuedMs_ = 0;   // the last write asked for
    std::int64_t heldFromMs_ = 0; // I1 acknowledged
    std::int64_t ackMs_ = 0;      // I2 acknowledged
    std::optional<std::int64_t> lastPulseMs_;
    std::deque<protocol::Measurement> held_;
    std::vector<protocol::Measurement> stepped_; // readings after the I2 acknowledgement
    bool tripSeen_ = false;
    PulseResult current_;
    std::vector<PulseResult> pulses_;
    double registerMohm_ = 0;
};

} // namespace loadpanel::capacity
