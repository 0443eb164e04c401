/*
 * Produces the glottal opening area sample by sample from a running cycle phase. Every 32 samples
 * slow random drift and vibrato update a pitch factor; at each phase wrap new period and amplitude
 * multipliers are drawn for the coming cycle. The pulse shape at the current phase is scaled by
 * the smoothed peak area, the cycle's amplitude and a gate that follows the pressure, then added
 * to the leak. Two separate random generators keep the draws per refresh and per cycle from
 * disturbing each other.
 */
#include "voice/glottis.h"

#include <algorithm>
#include <cmath>

#include "lib/voice_math.h"

namespace velodrae {
namespace {

constexpr double kFryPitchHz = 48.0;
constexpr double kFryOpenLength = 0.28;
constexpr double kFrySecondPulseOffset = 0.38;

// The decay of a one-pole lowpass over 32 samples, which must match kRefreshInterval because the
// lanes advance once per refresh.
double LaneCoefficient(double hz, double rate) {
    return std::exp(-2.0 * kPi * hz * 32.0 / rate);
}

} // namespace

Glottis::Glottis(double sampleRate)
    : rate(sampleRate), lane1_coeff_(LaneCoefficient(0.3, sampleRate)),
      lane2_coeff_(LaneCoefficient(0.9, sampleRate)), lane3_coeff_(LaneCoefficient(2.7, sampleRate)),
      pressure_coeff_(1.0 - std::exp(-2.0 * kPi * 30.0 / sampleRate)),
      gate_coeff_(1.0 - std::exp(-2.0 * kPi * 25.0 / sampleRate)),
      area_coeff_(1.0 - std::exp(-1.0 / (0.004 * sampleRate))) {
}

void Glottis::Refresh() {
    refresh_countdown_ = kRefreshInterval;
    const double fresh1 = refresh_random_.NextGaussianish();
    const double fresh2 = refresh_random_.NextGaussianish();
    const double fresh3 = refresh_random_.NextGaussianish();
    // The square root balances the decay, so a lane's long-run variance equals that of the fresh
    // numbers at any cutoff and sample rate.
    lane1_ = lane1_coeff_ * lane1_ + std::sqrt(1.0 - lane1_coeff_ * lane1_coeff_) * fresh1;
    lane2_ = lane2_coeff_ * lane2_ + std::sqrt(1.0 - lane2_coeff_ * lane2_coeff_) * fresh2;
    lane3_ = lane3_coeff_ * lane3_ + std::sqrt(1.0 - lane3_coeff_ * lane3_coeff_) * fresh3;
    drift_value_ = (lane3_ / 3.0 + lane1_ + 0.5 * lane2_) / 1.4;
    vibrato_phase_ += vibrato_rate_hz * kRefreshInterval / rate * (1.0 + 0.04 * drift_value_);
    if (vibrato_phase_ > 1.0) {
        vibrato_phase_ -= 1.0;
    }
    const double cents =
        drift_depth_cents * drift_value_ + vibrato_depth_cents * std::sin(2.0 * kPi * vibrato_phase_);
    // 1200 cents double the pitch; 6 cents give a factor of about 1.0035.
    pitch_factor_ = std::exp2(cents / 1200.0);
}

void Glottis::BeginCycle() {
    const std::uint64_t c = cycle_count_++;
    const bool odd = (c & 1u) != 0;
    double roughPeriod = 0.0;
    double roughAmplitude = 0.0;
    if (roughness > 0.0) {
        // A logistic map drives the roughness: k rises from 2.9 to 4, where the sequence turns
        // chaotic. A state that leaves the open interval 0..1 restarts at 0.37, since 0 would stay
        // 0 for good.
        const double k = roughness > 1.0 ? 4.0 : 2.9 + 1.1 * roughness;
        double x = k * roughness_state_ * (1.0 - roughness_state_);
        if (!(x > 0.0 && x < 1.0)) {
            x = 0.37;
        }
        roughness_state_ = x;
        roughPeriod = 0.45 * roughness * (x - 0.5);
        roughAmplitude = 1.1 * roughness * (x - 0.5);
    }
    // Both numbers are drawn even when jitter and shimmer are zero, so changing those settings
    // does not shift the random sequence.
    const double g1 = cycle_random_.NextGaussianish();
    const double g2 = cycle_random_.NextGaussianish();
    // At period_doubling 1, before the random parts, even cycles last 1.08 periods at amplitude
    // 0.65 and odd ones 0.92 at full amplitude; a pair keeps its total length.
    const double doubling = (odd ? -0.08 : 0.08) * period_doubling;
    period_multiplier_ = std::clamp(roughPeriod + jitter * g1 + 1.0 + doubling, 0.55, 1.8);
    const double lowered = odd ? 0.0 : 0.35 * period_doubling;
    amplitude_multiplier_ = std::max(shimmer * g2 + 1.0 - lowered + roughAmplitude, 0.12);
}

// The cosines run in single precision: the shape then differs from the double-precision one by less
// than 1e-6 of its peak, far below anything the airway makes audible, at a fraction of the cost.
double GlottalPulseShape(double b, double openLength, double openingFraction, double skew) {
    if (b >= openLength) {
        return 0.0;
    }
    const double x = b / openLength;
    const double m = std::clamp(openingFraction, 0.3, 0.9);
    if (x < m) {
        return 0.5 - 0.5 * double(std::cos(float(kPi * x / m)));
    }
    const double y = (x - m) / (1.0 - m);
    const double fall = 0.5 + 0.5 * double(std::cos(float(kPi * y)));
    // Skew 0 gives a raised-cosine fall, and skew 1 a quarter cosine that stays open longer and
    // closes abruptly. Halfway down, skew 0.6 gives about 0.62 instead of 0.5.
    return fall + (double(std::cos(float(kPi * y * 0.5))) - fall) * skew;
}

double Glottis::Pulse(double b) const {
    const double q = std::clamp(open_quotient + (effort - 0.5) * -0.18, 0.25, 0.98);
    const double openLength = fry > 0.0 ? kFryOpenLength * fry + (1.0 - fry) * q : q;
    double p = GlottalPulseShape(b, openLength, opening_fraction, closing_skew);
    const double b2 = b - kFrySecondPulseOffset;
    if (fry > 0.3 && b2 > 0.0) {
        const double d = std::clamp(2.0 * (fry - 0.3), 0.0, 1.0);
        const double second = GlottalPulseShape(b2, 0.8 * openLength, opening_fraction, closing_skew);
        // The second fry pulse fades in smoothly above fry 0.3: at 0.55 its weight is 0.275, and
        // from 0.8 on it stays at 0.55.
        p += (3.0 - 2.0 * d) * d * d * 0.55 * second;
    }
    return p;
}

double Glottis::Step(double dp) {
    smoothed_pressure_ += (dp - smoothed_pressure_) * pressure_coeff_;
    // The countdown starts at 0, so the first step refreshes at once.
    if (--refresh_countdown_ <= 0) {
        Refresh();
    }

    double f = f0 * pitch_factor_;
    if (fry > 0.0) {
        // Fry blends towards a pitch of at most 48 Hz: 110 Hz at fry 0.5 becomes 79 Hz.
        f = fry * std::min(f, kFryPitchHz) + (1.0 - fry) * f;
    }
    last_f0_ = f;

    const double k = onset_pressure;
    // The gate starts to open at 0.8 times the onset pressure and its target is full at 1.6 times.
    const double w = std::clamp((smoothed_pressure_ - 0.8 * k) / (1.6 * k - 0.8 * k), 0.0, 1.0);
    // A settled chink between 0.08 and 0.22 progressively stops the voicing; leak_area is
    // subtracted so that the constant leak does not count.
    const double a = std::clamp((smoothed_leak_ - leak_area - 0.08) / 0.14, 0.0, 1.0);
    const double target = Smoothstep(w) * (1.0 - Smoothstep(a)) * (1.0 - smoothed_closure_);
    gate_ += (target - gate_) * gate_coeff_;
    gate_copy_ = gate_;

    phase_ += f / rate / period_multiplier_;
    if (phase_ >= 1.0) {
        phase_ -= 1.0;
        BeginCycle();
    }
    const double p = Pulse(phase_);

    smoothed_peak_ += (peak_area * (0.75 * effort + 0.45) - smoothed_peak_) * area_coeff_;
    smoothed_closure_ += (closure - smoothed_closure_) * area_coeff_;
    smoothed_leak_ += (chink_area + leak_area - smoothed_leak_) * area_coeff_;

    // Full closure still lets 8% of the leak through, and the pulse term fades separately through
    // the gate.
    double area = (1.0 - 0.92 * smoothed_closure_) * smoothed_leak_ +
                  smoothed_peak_ * amplitude_multiplier_ * gate_ * p;
    if (area < 0.0) {
        area = 0.0; // NaN passes through unchanged
    }
    last_area_ = area;
    return area;
}

} // namespace velodrae
