#pragma once

#include <cstdint>

#include "lib/mulberry32.h"

namespace velodrae {

// The opening area of one glottal cycle, 0..1, at cycle phase b: a raised-cosine opening over
// openingFraction of the open phase (openLength of the cycle) and a fall bent by skew.
double GlottalPulseShape(double b, double openLength, double openingFraction, double skew);

// The parametric voice source: once per internal sample it returns the glottal opening area (cm2),
// which the owner writes into the glottis link of its airway network. The network computes the flow.
// Parameters are plain fields that the owner writes between steps; all randomness is seeded.
class Glottis {
public:
    explicit Glottis(double rate);

    // Audio thread. dp: pressure below minus pressure above the glottis, dyn/cm2. Never negative.
    double Step(double dp);

    // Parameters (the human voice's defaults).
    double rate;
    double f0 = 110.0;
    double peak_area = 0.16;
    double chink_area = 0.0;
    double leak_area = 0.006;
    double open_quotient = 0.62;
    double opening_fraction = 0.62;
    double closing_skew = 0.6;
    double effort = 0.7;
    double jitter = 0.004;
    double shimmer = 0.03;
    double vibrato_depth_cents = 0.0;
    double vibrato_rate_hz = 6.0;
    double drift_depth_cents = 6.0;
    double fry = 0.0;
    double period_doubling = 0.0;
    double closure = 0.0;
    double roughness = 0.0;
    double onset_pressure = 2451.6625; // 2.5 cmH2O

    // State read by the owner.
    double CyclePhase() const { return phase_; }
    double Gate() const { return gate_copy_; }
    double LastEffectiveF0() const { return last_f0_; }
    double LastArea() const { return last_area_; }
    double PeriodMultiplier() const { return period_multiplier_; }
    double AmplitudeMultiplier() const { return amplitude_multiplier_; }
    std::uint64_t CycleCount() const { return cycle_count_; }

private:
    static constexpr int kRefreshInterval = 32;

    void Refresh();
    void BeginCycle();
    double Pulse(double phase) const;

    double phase_ = 0.0;
    double amplitude_multiplier_ = 1.0;
    double period_multiplier_ = 1.0;
    std::uint64_t cycle_count_ = 0;
    double roughness_state_ = 0.37;
    double vibrato_phase_ = 0.0;
    double lane1_ = 0.0;
    double lane2_ = 0.0;
    double lane3_ = 0.0;
    double lane1_coeff_;
    double lane2_coeff_;
    double lane3_coeff_;
    double drift_value_ = 0.0;
    double pitch_factor_ = 1.0;
    int refresh_countdown_ = 0;
    Mulberry32 refresh_random_{4242};
    Mulberry32 cycle_random_{777};
    double gate_ = 0.0;
    double gate_copy_ = 0.0;
    double smoothed_pressure_ = 0.0;
    double pressure_coeff_;
    double gate_coeff_;
    double area_coeff_;
    double smoothed_peak_ = 0.0;
    double smoothed_closure_ = 0.0;
    double smoothed_leak_ = 0.0; // chink plus leak
    double last_f0_ = 110.0;
    double last_area_ = 0.0;
};

} // namespace velodrae
