/*
 * Advances a two-variable oscillator by one audio sample per Step and turns its position x into a
 * labial opening. Drive and tension choose alpha and beta; the shared table then supplies the
 * cycle length and the x range for that point. The cycle length scales oscillator time so that one
 * cycle lasts 1/pitch seconds, and the range normalises x to 0..1. The table is held by pointer,
 * so it must outlive the source.
 */
#include "sources/syrinx_source.h"

#include <algorithm>
#include <cmath>

namespace velodrae {
namespace {

constexpr double kAlphaBase = 0.09;
constexpr double kAlphaSpan = 0.51;
constexpr double kBetaBase = 0.2;
constexpr double kBetaSpan = 1.1;

struct Slope {
    double dx;
    double dy;
};

inline Slope Derivative(double x, double y, double alpha, double beta) {
    const double x2 = x * x;
    return {y, -alpha - beta * x - x2 * x - x2 * y + x2 - x * y};
}

} // namespace

SyrinxSource::SyrinxSource(const SyrinxTable& table, double rate, double x0, double y0)
    : table_(&table), rate_(rate), x_(x0), y_(y0) {
}

double SyrinxSource::Alpha(double drive) {
    return kAlphaBase + kAlphaSpan * std::clamp(drive, 0.0, 1.0);
}

double SyrinxSource::Beta(double tension) {
    return kBetaBase + kBetaSpan * std::clamp(tension, 0.0, 1.0);
}

void SyrinxSource::UpdatePlane() {
    cached_drive_ = drive;
    cached_tension_ = tension;
    alpha_ = Alpha(drive);
    beta_ = Beta(tension);
    cycle_length_ = table_->Lookup(table_->T, alpha_, beta_);
    low_ = table_->Lookup(table_->lo, alpha_, beta_);
    const double range = table_->Lookup(table_->hi, alpha_, beta_) - low_;
    inv_range_ = 1.0 / std::max(range, kMinRange);
}

double SyrinxSource::Step() {
    // NaN controls never compare equal, so they are looked up (and passed on) every sample.
    if (drive != cached_drive_ || tension != cached_tension_) {
        UpdatePlane();
    }
    const double alpha = alpha_;
    const double beta = beta_;
    double h = cycle_length_ * pitch / rate_;
    // A table cycle length of 10 at 3000 Hz and 48000 samples a second gives h = 0.625, which is
    // split into 11 substeps of about 0.057. A NaN step skips the integration and keeps x and y
    // usable for later samples.
    const double steps = std::ceil(h / kMaxSubStep);
    if (!std::isnan(steps)) {
        if (steps > 1.0) {
            h /= steps;
        }
        const int n = steps > 1.0 ? int(steps) : 1;
        double x = x_;
        double y = y_;
        const double half = 0.5 * h;
        const double sixth = h / 6.0;
        for (int i = 0; i < n; ++i) {
            const Slope k1 = Derivative(x, y, alpha, beta);
            const Slope k2 = Derivative(x + half * k1.dx, y + half * k1.dy, alpha, beta);
            const Slope k3 = Derivative(x + half * k2.dx, y + half * k2.dy, alpha, beta);
            const Slope k4 = Derivative(x + h * k3.dx, y + h * k3.dy, alpha, beta);
            x += sixth * (k1.dx + 2.0 * k2.dx + 2.0 * k3.dx + k4.dx);
            y += sixth * (k1.dy + 2.0 * k2.dy + 2.0 * k3.dy + k4.dy);
        }
        // The negated test also catches a NaN x, which a plain greater-than test would let
        // through.
        if (!(std::abs(x) <= kRestartLimit)) {
            x = kRestartX;
            y = 0.0;
        }
        x_ = x;
        y_ = y;
    }
    const double o = std::clamp((x_ - low_) * inv_range_, 0.0, 1.0);
    smoothed_gain_ += (gain - smoothed_gain_) * kGainSmoothing;
    output_ = o * o * smoothed_gain_;
    return output_;
}

} // namespace velodrae
