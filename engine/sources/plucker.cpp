/*
 * Turns a burst of noise into a pluck by running it through a feedback comb and then a low-pass,
 * for one plucker or for several side by side in SSE lanes. Trigger arms the burst and sets the
 * comb and the filter. Each block then needs DrawNoise followed by Render or RenderTogether with
 * the same n, because DrawNoise counts from remaining_, which rendering lowers. Once the burst is
 * spent and the comb and filter have run down to zero, blocks are filled with zeros without
 * entering the sample loop.
 */
#include "engine/sources/plucker.h"

#include "engine/silence.h"
#include "engine/sources/resonator_tables.h"
#include "engine/sources/shared_noise.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>
#include <xmmintrin.h>

namespace {
// Wrapping by mask works only while kCombSize is a power of two: 256 gives 0xff, and -1 & 0xff is
// 255.
constexpr int kCombMask = Plucker::kCombSize - 1;
// A period below this keeps both taps, integral and integral + 1, at most 255 cells from the write
// position.
constexpr float kMaxCombPeriod = 255.0f;
constexpr float kWriteFloor = 1e-20f;
// Sizes the stack buffers of RenderTogether; longer blocks go through Render one plucker at a
// time.
constexpr int kMaxLaneBlock = 64;
} // namespace

void Plucker::Init() {
    lowPass_.Reset();
    std::fill(std::begin(comb_), std::end(comb_), 0.0f);
    writeIndex_ = 0;
    // A full count matches the zeroed comb, so the comb counts as silent from the start.
    silentWrites_ = kCombSize;
    remaining_ = 0;
    period_ = 1.0f;
    gain_ = 0.0f;
}

void Plucker::Trigger(float frequency, float cutoff, float position) {
    // In samples, 5% to 95% of the note's period as position goes from 0 to 1; the floor on
    // frequency avoids dividing by zero. At frequency 0.01 and position 0.5 it is 0.5 / 0.01 = 50
    // samples.
    const float period = (0.9f * position + 0.05f) / std::max(frequency, 1e-6f);
    remaining_ = int(std::min(period, 1e6f));
    float combPeriod = period;
    // Only the comb is halved until it fits; the burst keeps its full length. A period of 500
    // leaves remaining_ at 500 and the comb at 250.
    while (combPeriod >= kMaxCombPeriod) {
        combPeriod *= 0.5f;
    }
    period_ = combPeriod;
    // At most 0.8 for a position in 0..1, so the feedback dies away; at position 1 it is 0 and the
    // comb has no effect.
    gain_ = 0.8f * (1.0f - position);
    lowPass_.SetCoefficients(resonator_tables::TanCoarse(std::min(cutoff, 0.499f)), 1.0f);
}

bool Plucker::Silent() const {
    // The comb holds only zeros and no burst is left: the output is silence, whatever the write
    // position (which an all-zero comb does not depend on).
    return silentWrites_ >= kCombSize && remaining_ == 0 && lowPass_.s1 == 0.0f && lowPass_.s2 == 0.0f;
}

void Plucker::DrawNoise(NoiseStream& noise, float* white, int n) const {
    // Entries of white past the burst's end are not requested, and both render paths use zero
    // there instead of reading them.
    noise.NextBipolars(white, std::min(remaining_, n));
}

void Plucker::Render(const float* white, float* out, int n) {
    if (Silent()) {
        std::fill(out, out + n, 0.0f);
        return;
    }
    // A period of 50.25 reads the cells 50 and 51 above the write index and blends them with t =
    // 0.25.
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
            x = white[i];
            --remaining;
        }
        // The write index moves down, so the cell d above it was written d samples ago.
        const float a = comb[(writeIndex + integral) & kCombMask];
        const float b = comb[(writeIndex + integral + 1) & kCombMask];
        const float y = x + gain * (a + (b - a) * t);
        // Tiny values enter the comb as exact zeros, so the decaying feedback ends and
        // silentWrites can reach kCombSize. The filter still gets the unfloored y.
        const float written = std::fabs(y) < kWriteFloor ? 0.0f : y;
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

void Plucker::RenderTogether(Plucker* const* pluckers, int count, const float* const* white, float* const* out,
                             int n) {
    Plucker* lanes[kMaxLanes];
    const float* laneWhite[kMaxLanes];
    float* laneOut[kMaxLanes];
    int together = 0;
    for (int i = 0; i < count; ++i) {
        // The pluckers that qualify are packed: if only 0 and 2 do, they take lanes 0 and 1, each
        // with its own white and out.
        if (pluckers[i]->Silent() || i >= kMaxLanes || n > kMaxLaneBlock) {
            pluckers[i]->Render(white[i], out[i], n);
        } else {
            lanes[together] = pluckers[i];
            laneWhite[together] = white[i];
            laneOut[together] = out[i];
            ++together;
        }
    }
    if (together == 1) {
        lanes[0]->Render(laneWhite[0], laneOut[0], n);
        return;
    }
    if (together == 0) {
        return;
    }
    // Lane i of every vector belongs to plucker i, with Render's operations in Render's order. Lanes
    // past together repeat plucker 0 and never store.
    constexpr int kLanes = kMaxLanes;
    Plucker* p[kLanes];
    for (int i = 0; i < kLanes; ++i) {
        p[i] = lanes[i < together ? i : 0];
    }
    const auto lanesOf = [&p](auto get) {
        return _mm_setr_ps(get(*p[0]), get(*p[1]), get(*p[2]), get(*p[3]));
    };
    const auto intLanesOf = [&p](auto get) {
        return _mm_setr_epi32(get(*p[0]), get(*p[1]), get(*p[2]), get(*p[3]));
    };
    const __m128i integral = intLanesOf([](const Plucker& q) { return int(q.period_); });
    const __m128 t = lanesOf([](const Plucker& q) { return q.period_ - float(int(q.period_)); });
    __m128i writeIndex = intLanesOf([](const Plucker& q) { return q.writeIndex_; });
    __m128i silentWrites = intLanesOf([](const Plucker& q) { return q.silentWrites_; });
    const __m128 gain = lanesOf([](const Plucker& q) { return q.gain_; });
    Svf* lowPass[kLanes];
    for (int i = 0; i < kLanes; ++i) {
        lowPass[i] = &p[i]->lowPass_;
    }
    SvfLanes filters(lowPass);
    const __m128i combMask = _mm_set1_epi32(kCombMask);
    const __m128i one = _mm_set1_epi32(1);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 floor = _mm_set1_ps(kWriteFloor);
    // The bursts in sample order; a lane past its burst takes zeros.
    alignas(16) float burstLanes[kMaxLaneBlock][kLanes];
    for (int i = 0; i < kLanes; ++i) {
        const float* burst = laneWhite[i < together ? i : 0];
        const int remaining = p[i]->remaining_;
        for (int k = 0; k < n; ++k) {
            burstLanes[k][i] = k < remaining ? burst[k] : 0.0f;
        }
    }
    alignas(16) float outLanes[kMaxLaneBlock][kLanes];
    for (int k = 0; k < n; ++k) {
        alignas(16) int cells[3][kLanes];
        const __m128i first = _mm_add_epi32(writeIndex, integral);
        _mm_store_si128(reinterpret_cast<__m128i*>(cells[0]), _mm_and_si128(first, combMask));
        _mm_store_si128(reinterpret_cast<__m128i*>(cells[1]),
                        _mm_and_si128(_mm_add_epi32(first, one), combMask));
        _mm_store_si128(reinterpret_cast<__m128i*>(cells[2]), writeIndex);
        // Taps gathered in registers: a vector load over scalar stores would wait for them to retire.
        const auto gather = [&](const int* cell) {
            const auto tap = [&](int i) { return _mm_load_ss(&p[i]->comb_[cell[i]]); };
            return _mm_movelh_ps(_mm_unpacklo_ps(tap(0), tap(1)), _mm_unpacklo_ps(tap(2), tap(3)));
        };
        const __m128 x = _mm_load_ps(burstLanes[k]);
        const __m128 a = gather(cells[0]);
        const __m128 b = gather(cells[1]);
        const __m128 y = _mm_add_ps(x, _mm_mul_ps(gain, _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), t))));
        // Clearing the sign bit gives the magnitude; where that is under the floor, the inverted
        // mask turns y into +0, like Render's test on fabs.
        const __m128 written = _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(y, magnitude), floor), y);
        alignas(16) float writtenLanes[kLanes];
        _mm_store_ps(writtenLanes, written);
        // Both taps are already read here, which matters when integral is 0 and the first tap is
        // the cell about to be written.
        for (int i = 0; i < together; ++i) {
            p[i]->comb_[cells[2][i]] = writtenLanes[i];
        }
        silentWrites = ZeroRuns(silentWrites, written, kCombSize);
        writeIndex = _mm_and_si128(_mm_sub_epi32(writeIndex, one), combMask);
        _mm_store_ps(outLanes[k], filters.Step(y).lp);
    }
    filters.Store(lowPass, together);
    alignas(16) int indices[2][kLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(indices[0]), writeIndex);
    _mm_store_si128(reinterpret_cast<__m128i*>(indices[1]), silentWrites);
    for (int i = 0; i < together; ++i) {
        Plucker& q = *p[i];
        // outLanes holds one row per sample, so each plucker collects its own column.
        for (int k = 0; k < n; ++k) {
            laneOut[i][k] = outLanes[k][i];
        }
        q.writeIndex_ = indices[0][i];
        q.silentWrites_ = indices[1][i];
        // The burst counts down while it lasts.
        q.remaining_ = q.remaining_ > 0 ? std::max(q.remaining_ - n, 0) : q.remaining_;
    }
}
