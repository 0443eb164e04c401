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
    silentWrites_ = kCombSize;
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
    if (silentWrites_ >= kCombSize && remaining_ == 0 && lowPass_.s1 == 0.0f && lowPass_.s2 == 0.0f) {
        // The comb holds only zeros and no burst is left: the output is silence, whatever the write
        // position (which an all-zero comb does not depend on).
        std::fill(out, out + n, 0.0f);
        return;
    }
    NoiseStream noise;
    const int integral = int(period_);
    const float t = period_ - float(integral);
    // Locals: the comb and output stores would otherwise alias the filter and gain members.
    Svf lowPass = lowPass_;
    const float gain = gain_;
    int writeIndex = writeIndex_;
    int remaining = remaining_;
    int silentWrites = silentWrites_;
    float* comb = comb_;
    for (int i = 0; i < n; ++i) {
        float x = 0.0f;
        if (remaining > 0) {
            x = noise.NextBipolar();
            --remaining;
        }
        const float a = comb[(writeIndex + integral) & kCombMask];
        const float b = comb[(writeIndex + integral + 1) & kCombMask];
        const float y = x + gain * (a + (b - a) * t);
        const float written = std::fabs(y) < 1e-20f ? 0.0f : y;
        comb[writeIndex] = written;
        silentWrites = written == 0.0f ? std::min(silentWrites + 1, kCombSize) : 0;
        writeIndex = (writeIndex - 1) & kCombMask;
        out[i] = lowPass.LowPass(y);
    }
    lowPass.FlushTiny();
    lowPass_ = lowPass;
    writeIndex_ = writeIndex;
    remaining_ = remaining;
    silentWrites_ = silentWrites;
}
