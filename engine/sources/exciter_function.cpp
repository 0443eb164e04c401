/*
 * Renders an excitation block in two stages: the chosen kind writes raw pulses or noise into out,
 * then a low-pass set by the timbre runs over it in place. Counters, levels and filter states
 * carry over between calls, so delayed pulses and ringing cross block borders. state_ is shared by
 * the kinds with different meanings: a level and spacing for particles, a signed offset for flow.
 */
#include "engine/sources/exciter_function.h"

#include "engine/sources/resonator_tables.h"
#include "engine/sources/shared_noise.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kTableSize = 257;
constexpr float kNominalRate = resonator_tables::kNominalRate;
constexpr float kParticleDelaySeconds = 0.15f;
constexpr std::uint32_t kParticleRiseThreshold = 3006477056u;
constexpr std::uint32_t kParticleFallThreshold = 1288490240u;
constexpr float kParticleFloor = 0.02f;
constexpr float kUnit = 1.0f / 4294967296.0f;

// Filter cutoff, resonance and pulse amplitude, indexed by a 0..1 control without interpolation.
struct FunctionTables {
    std::array<float, kTableSize> cutoff{}, resonance{}, amplitude{};
    FunctionTables() {
        for (int i = 0; i < kTableSize; ++i) {
            // The factor 0.497 keeps the last entry just below the pole of the tangent, where g is
            // about 106. Amplitude falls as the cutoff rises, from 1 at index 0 to about 1/107 at
            // 256.
            const double g = std::tan(3.14159265358979 * 0.497 * double(i) / 256.0);
            cutoff[std::size_t(i)] = float(g);
            resonance[std::size_t(i)] = float(1.0 / (0.01 + double(i) / 128.0));
            amplitude[std::size_t(i)] = float(1.0 / (1.0 + g));
        }
    }
};

// Built at load, so the first strike on the audio thread neither computes them nor takes a guard.
const FunctionTables kTables;

std::size_t Index(float x) {
    // Truncates to a table cell: 0.5 gives 128 and 1.0 gives 256, which is why the tables have 257
    // entries.
    return std::size_t(resonator_tables::SafeClamp(x, 0.0f, 1.0f) * 256.0f);
}

} // namespace

void ExciterFunction::Reset() {
    kind_ = kMallet;
    timbre_ = 0.5f;
    filter_.Reset();
    state_ = 0.5f;
    range_ = 1.0f;
    delay_ = 0;
}

void ExciterFunction::Render(int flags, float* out, int n) {
    const FunctionTables& t = kTables;
    const bool strike = (flags & kStrike) != 0;
    const bool held = (flags & kGateHeld) != 0;
    const float amplitude = t.amplitude[Index(timbre_)];
    // The pulse kinds write only single samples, so the rest of the block has to be zero
    // beforehand.
    std::fill(out, out + n, 0.0f);
    if (n <= 0) {
        return;
    }
    NoiseStream noise;
    switch (kind_) {
    case kMallet:
        if (strike) {
            out[0] = amplitude;
            state_ = 0.0f;
        }
        break;
    case kPlectrum:
        for (int i = 0; i < n; ++i) {
            if (i == 0 && strike) {
                out[0] = -amplitude * 0.05f;
                const float p = resonator_tables::SafeClamp(parameter_, 0.0f, 1.0f);
                // A small negative click comes first and the main pulse follows after 64 to 4160
                // samples; a parameter of 0.5 gives 1024 + 64 = 1088. The counter runs on across
                // blocks, and a new strike before it ends replaces the waiting pulse.
                plectrumCounter_ = int(4096.0f * p * p) + 64;
            } else if (plectrumCounter_ > 0 && --plectrumCounter_ == 0) {
                out[i] = amplitude;
            }
        }
        break;
    case kParticles: {
        if (strike) {
            const float u = float(noise.NextWord()) * kUnit;
            state_ = 1.0f - 0.6f * u * u;
            delay_ = 0;
            range_ = 1.0f;
        }
        // Without the gate no new particles are made and delay_ stands still, but the filter below
        // still rings out.
        if (!held) {
            break;
        }
        const float q = 1.0f - parameter_;
        // Each particle shrinks the range by this factor: parameter 1 keeps it, parameter 0 halves
        // it.
        const float rangeDecay = 1.0f - 0.5f * q * q;
        for (int i = 0; i < n; ++i) {
            if (delay_ > 0) {
                --delay_;
                continue;
            }
            const float u1 = float(noise.NextWord()) * kUnit;
            const float amount = 1.05f + 0.5f * u1 * u1;
            // For evenly spread 32-bit words the level rises in about 30% of the cases, falls in
            // 0.7 * 0.3 = 21% and otherwise stays.
            if (noise.NextWord() > kParticleRiseThreshold) {
                state_ = std::min(state_ * amount, range_ + 0.25f);
            } else if (noise.NextWord() < kParticleFallThreshold) {
                state_ = std::max(state_ / amount, kParticleFloor);
            }
            // The level sets both the loudness and the gap to the next particle: 0.4 waits 0.06 s,
            // so quieter particles follow each other faster.
            delay_ = int(state_ * kParticleDelaySeconds * kNominalRate);
            const float r = 1.0f - range_;
            out[i] = (1.0f - r * r) * state_ * amplitude;
            range_ *= rangeDecay;
        }
        break;
    }
    case kFlow: {
        if (strike) {
            state_ = 0.5f;
        }
        const float p2 = parameter_ * parameter_;
        const float d = p2 * p2;
        for (int i = 0; i < n; ++i) {
            const float u = float(noise.NextWord()) * kUnit;
            // Parameter 0 gives a level of plus or minus 0.5 that flips about once in 10,000
            // samples; parameter 1 gives plain noise, because the offset cancels out in the next
            // expression.
            if (d * 0.125f + 0.0001f > u) {
                state_ = -state_;
            }
            out[i] = (u - 0.5f - state_) * d + state_;
        }
        break;
    }
    default:
        for (int i = 0; i < n; ++i) {
            out[i] = float(noise.NextWord()) * kUnit - 0.5f;
        }
        break;
    }

    const float g = t.cutoff[Index(timbre_)];
    filter_.SetCoefficients(g, kind_ == kNoise ? t.resonance[Index(parameter_)] : 2.0f);
    // Silence into a settled filter stays silence (the common case between mallet strikes).
    bool silent = filter_.s1 == 0.0f && filter_.s2 == 0.0f;
    for (int i = 0; i < n; ++i) {
        silent = silent && out[i] == 0.0f;
    }
    if (silent) {
        return;
    }
    // A local copy keeps the filter states in registers: the output stores could alias them.
    Svf filter = filter_;
    for (int i = 0; i < n; ++i) {
        out[i] = filter.LowPass(out[i]);
    }
    filter.FlushTiny();
    filter_ = filter;
}
