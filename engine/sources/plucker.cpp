#include "engine/sources/plucker.h"

#include "engine/sources/resonator_tables.h"
#include "engine/sources/shared_noise.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kCombMask = Plucker::kCombSize - 1;
constexpr float kMaxCombPeriod = 255.0f;
} // namespace

void Plucker::Init() {
    lowPass_.Reset();
    std::fill(std::begin(comb_), std::end(comb_), 0.0f);
    writeIndex_ = 0;
    remaining_ = 0;
    period_ = 1.0f;
    gain_ = 0.0f;
}

void Plucker::Trigger(float frequency, float cutoff, float position) {
    const float period = (0.9f * position + 0.05f) / std::max(frequency, 1e-6f);
    remaining_ = int(std::min(period, 1e6f));
    float combPeriod = period;
    while (combPeriod >= kMaxCombPeriod) {
        combPeriod *= 0.5f;
    }
    period_ = combPeriod;
    gain_ = 0.8f * (1.0f - position);
    lowPass_.SetCoefficients(resonator_tables::TanCoarse(std::min(cutoff, 0.499f)), 1.0f);
}

void Plucker::Render(float* out, int n) {
    NoiseStream noise;
    const int integral = int(period_);
    const float t = period_ - float(integral);
    for (int i = 0; i < n; ++i) {
        float x = 0.0f;
        if (remaining_ > 0) {
            x = noise.NextBipolar();
            --remaining_;
        }
        const float a = comb_[(writeIndex_ + integral) & kCombMask];
        const float b = comb_[(writeIndex_ + integral + 1) & kCombMask];
        const float y = x + gain_ * (a + (b - a) * t);
        comb_[writeIndex_] = std::fabs(y) < 1e-20f ? 0.0f : y;
        writeIndex_ = (writeIndex_ - 1) & kCombMask;
        out[i] = lowPass_.LowPass(y);
    }
    lowPass_.FlushTiny();
}
