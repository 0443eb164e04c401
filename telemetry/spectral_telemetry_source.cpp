/*
 * Windows the mono mix of the newest stereo frames, transforms it and reduces the magnitudes to a
 * level, bands, features and peaks. The constructor builds the tables each analysis relies on.
 * Poll fetches frames and passes them to SpectralAnalyze, which also accepts frames directly;
 * PollParticles then turns the stored peaks and balance into particles, so it has to come last.
 * The decaying maximum in runningMax_ carries over between analyses and scales both bands and
 * peaks.
 */
#include "telemetry/spectral_telemetry_source.h"

#include "engine/engine_getters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Must be the base-2 logarithm of kFftSize: 2^11 = 2048.
constexpr int kFftBits = 11;
// A full-scale sine centred on a bin peaks at half the window's sum, and a 2,048-point Hann window
// sums to about 1,024, so this scale brings it to about 1.
constexpr float kMagnitudeScale = 1.0f / 512.0f;
constexpr float kRunningMaxSeconds = 1.5f;
constexpr float kNormFloor = 0.02f;
constexpr float kLevelGain = 4.0f;
constexpr double kSilentTotal = 1e-12;
constexpr double kSilentBalance = 1e-8;
constexpr double kRolloffShare = 0.85;
constexpr double kLowestBandHz = 20.0;
constexpr float kPeakThreshold = 0.12f;
// Keeps the logarithm finite for empty bins.
constexpr float kMinMagnitude = 1e-12f;

} // namespace

namespace qvviz {

SpectralTelemetrySource::SpectralTelemetrySource() {
    for (int i = 0; i < kFftSize; ++i) {
        window_[std::size_t(i)] = float(0.5 - 0.5 * std::cos(kTwoPi * i / (kFftSize - 1)));
        int reversed = 0;
        for (int b = 0; b < kFftBits; ++b) {
            // Mirrors the 11 index bits: 1 becomes 1024 and 3 becomes 1536.
            reversed |= ((i >> b) & 1) << (kFftBits - 1 - b);
        }
        bitReverse_[std::size_t(i)] = reversed;
    }
    for (int j = 0; j < kBins; ++j) {
        // The negative angle makes the transform a forward one. Half a turn of entries is enough,
        // as the butterflies never index past kBins - 1.
        cosTable_[std::size_t(j)] = float(std::cos(-kTwoPi * j / kFftSize));
        sinTable_[std::size_t(j)] = float(std::sin(-kTwoPi * j / kFftSize));
    }
}

void SpectralTelemetrySource::Poll(TelemetryView& view, const TelemetryPollContext& context) {
    // Cleared before the engine check, so a later PollParticles finds no old peaks.
    peakCount_ = 0;
    balance_ = 0.0f;
    view.flags = 0;
    view.particles = peakParticles_.data();
    view.particleCount = 0;
    view.heads = nullptr;
    view.headCount = 0;
    view.level = 0.0f;
    view.spectral = {};
    if (engine == nullptr) {
        return;
    }
    const int n = engine_read_spectrum(engine, input_.data(), kFftSize);
    SpectralAnalyze(*this, input_.data(), n, view, context);
}

void SpectralTelemetrySource::PollParticles(TelemetryView& view, const TelemetryPollContext& context) {
    (void)context;
    for (int i = 0; i < peakCount_; ++i) {
        const Peak& peak = peaks_[std::size_t(i)];
        TelemetryParticle& p = peakParticles_[std::size_t(i)];
        const float x = float(peak.bin) / float(kBins);
        p.x = x;
        p.y = peak.phase;
        p.amplitude = peak.peakLevel;
        p.pan = balance_;
        // Louder and lower peaks come out larger: x = 0.25 at level 0.5 gives 0.09 + 0.19 + 0.12 =
        // 0.4.
        p.size = std::clamp(0.12f * (1.0f - x) + 0.38f * peak.peakLevel + 0.12f, 0.0f, 1.0f);
        p.kind = peak.bin % 3;
        // Spans four octaves: 0.25 at x = 0, 1 at x = 0.5 and nearly 4 at the top bin.
        p.rate = std::exp2(4.0f * x - 2.0f);
    }
    view.particles = peakParticles_.data();
    view.particleCount = std::uint64_t(peakCount_);
    view.heads = nullptr;
    view.headCount = 0;
}

// Keeps the peaks sorted loudest first; a peak as loud as one already held goes behind it.
void SpectralTelemetrySource::InsertPeak(const Peak& peak) {
    int at = 0;
    while (at < peakCount_ && peaks_[std::size_t(at)].peakLevel >= peak.peakLevel) {
        ++at;
    }
    // The list is full and nothing in it is quieter, so the new peak is dropped.
    if (at >= kMaxPeaks) {
        return;
    }
    // Shifts from the back so no entry is overwritten before it moves; in a full list the quietest
    // falls off.
    for (int i = std::min(peakCount_, kMaxPeaks - 1); i > at; --i) {
        peaks_[std::size_t(i)] = peaks_[std::size_t(i - 1)];
    }
    peaks_[std::size_t(at)] = peak;
    peakCount_ = std::min(peakCount_ + 1, kMaxPeaks);
}

void SpectralAnalyze(SpectralTelemetrySource& s, const float* frames, int count, TelemetryView& view,
                     const TelemetryPollContext& context) {
    using S = SpectralTelemetrySource;
    s.peakCount_ = 0;
    s.balance_ = 0.0f;
    view.flags = 0;
    view.particles = s.peakParticles_.data();
    view.particleCount = 0;
    view.heads = nullptr;
    view.headCount = 0;
    view.level = 0.0f;
    view.spectral = {};
    if (frames == nullptr || count <= 0) {
        return;
    }
    const int n = std::min(count, S::kFftSize);
    // With 3,000 frames the first 952 are skipped, which is 1,904 floats.
    const float* first = frames + 2 * std::size_t(count - n); // the newest n frames

    // A short span gets a window of its own length and zeros up to the FFT size.
    const double shortWindowSpan = n > 1 ? double(n - 1) : 1.0;
    double monoSum = 0.0;
    double leftSum = 0.0;
    double rightSum = 0.0;
    for (int i = 0; i < S::kFftSize; ++i) {
        float sample = 0.0f;
        if (i < n) {
            const float left = FiniteOrZero(first[2 * i]);
            const float right = FiniteOrZero(first[2 * i + 1]);
            sample = (left + right) * 0.5f;
            monoSum += double(sample) * sample;
            leftSum += double(left) * left;
            rightSum += double(right) * right;
        }
        // A single frame keeps weight 1, because a Hann window would start at 0 and erase it.
        float w = 1.0f;
        if (n == S::kFftSize) {
            w = s.window_[std::size_t(i)];
        } else if (n >= 2) {
            w = float(0.5 - 0.5 * std::cos(kTwoPi * i / shortWindowSpan));
        }
        // Storing in bit-reversed order lets SpectralFft work in place and leave its bins in
        // natural order.
        const std::size_t at = std::size_t(s.bitReverse_[std::size_t(i)]);
        s.re_[at] = w * sample;
        s.im_[at] = 0.0f;
    }
    SpectralFft(s);

    const double monoRms = std::sqrt(monoSum / n);
    const double leftRms = std::sqrt(leftSum / n);
    const double rightRms = std::sqrt(rightSum / n);
    const double rmsSum = leftRms + rightRms;
    // Runs from -1 for left only to 1 for right only: left 0.3 and right 0.1 give -0.5. Near
    // silence it stays 0 instead of dividing by almost nothing.
    s.balance_ = rmsSum > kSilentBalance ? float((rightRms - leftRms) / rmsSum) : 0.0f;
    view.flags |= kSpectralValid;
    view.level = std::clamp(float(kLevelGain * monoRms), 0.0f, 1.0f);

    double total = 0.0;
    double weighted = 0.0;
    double logSum = 0.0;
    float top = 0.0f;
    s.magnitude_[0] = 0.0f;
    for (int k = 1; k < S::kBins; ++k) {
        const float re = s.re_[std::size_t(k)];
        const float im = s.im_[std::size_t(k)];
        const float m = std::sqrt(re * re + im * im) * kMagnitudeScale;
        s.magnitude_[std::size_t(k)] = m;
        total += m;
        weighted += double(k) * m;
        top = std::max(top, m);
        logSum += std::log(std::max(m, kMinMagnitude)); // float log: the features need no more
    }

    const float dt = TelemetryStepSeconds(context);
    // Rises at once and decays to about 37% in 1.5 seconds, so the display scale follows the music
    // without jumping; the floor on the next line stops faint noise from being stretched to full
    // height.
    s.runningMax_ = std::max(s.runningMax_ * std::exp(-dt / kRunningMaxSeconds), top);
    const float norm = std::max(s.runningMax_, kNormFloor);

    TelemetrySpectralBlock& spectral = view.spectral;
    constexpr double kFeatureBins = S::kBins - 1;
    if (total > kSilentTotal) {
        spectral.centroid = std::clamp(float(weighted / total / S::kBins), 0.0f, 1.0f);
        const double mean = total / kFeatureBins;
        if (mean > 0.0) {
            // Geometric mean over arithmetic mean: 1 when all bins are equal, near 0 when a few
            // dominate.
            spectral.flatness = std::clamp(float(std::exp(logSum / kFeatureBins) / mean), 0.0f, 1.0f);
        }
        double running = 0.0;
        for (int k = 1; k < S::kBins; ++k) {
            running += s.magnitude_[std::size_t(k)];
            if (running >= kRolloffShare * total) {
                spectral.rolloff = float(k) / float(S::kBins);
                break;
            }
        }
    }

    // The minimum of 1 keeps the division and logarithm finite at a zero sample rate; the bands
    // then start past the last bin and stay 0.
    const double nyquist = std::max(double(context.sampleRate) * 0.5, 1.0);
    const double span = std::log(nyquist / kLowestBandHz);
    for (int j = 0; j < kTelemetryBands; ++j) {
        const double loHz = kLowestBandHz * std::exp(j * span / kTelemetryBands);
        const double hiHz = kLowestBandHz * std::exp((j + 1) * span / kTelemetryBands);
        // Edges round outwards, so neighbouring bands may share bins. At 48 kHz the first band
        // covers about 20 to 48.5 Hz, which becomes bins 1 to 3.
        const int lo = std::max(int(std::floor(loHz / nyquist * S::kBins)), 1);
        const int hi = std::min(int(std::ceil(hiHz / nyquist * S::kBins)), S::kBins - 1);
        float g = 0.0f;
        for (int k = lo; k <= hi; ++k) {
            g = std::max(g, s.magnitude_[std::size_t(k)]);
        }
        spectral.bands[std::size_t(j)] = std::clamp(g / norm, 0.0f, 1.0f);
    }

    // These limits leave both neighbours of k within the measured bins.
    for (int k = 2; k < S::kBins - 1; ++k) {
        const float m = s.magnitude_[std::size_t(k)];
        const float d = m / norm;
        // The negated test also rejects NaN. Equal neighbours pass, so a flat top can yield
        // several peaks.
        if (!(d >= kPeakThreshold) || m < s.magnitude_[std::size_t(k - 1)] ||
            m < s.magnitude_[std::size_t(k + 1)]) {
            continue;
        }
        float phase = float(std::atan2(s.im_[std::size_t(k)], s.re_[std::size_t(k)]) / kTwoPi);
        // Moves the negative half turn up: -0.25 becomes 0.75.
        if (phase < 0.0f) {
            phase += 1.0f;
        }
        s.InsertPeak({k, std::clamp(d, 0.0f, 1.0f), phase});
    }
}

void SpectralFft(SpectralTelemetrySource& s) {
    using S = SpectralTelemetrySource;
    for (int span = 2; span <= S::kFftSize; span *= 2) {
        const int half = span / 2;
        // Steps through the shared twiddle table: a span of 8 uses entries 0, 256, 512 and 768.
        const int stride = S::kFftSize / span;
        for (int block = 0; block < S::kFftSize; block += span) {
            for (int k = 0; k < half; ++k) {
                const float wr = s.cosTable_[std::size_t(k * stride)];
                const float wi = s.sinTable_[std::size_t(k * stride)];
                const std::size_t top = std::size_t(block + k);
                const std::size_t bottom = top + std::size_t(half);
                const float tr = wr * s.re_[bottom] - wi * s.im_[bottom];
                const float ti = wr * s.im_[bottom] + wi * s.re_[bottom];
                // The lower half is written first because it needs the upper value before the sum
                // replaces it.
                s.re_[bottom] = s.re_[top] - tr;
                s.im_[bottom] = s.im_[top] - ti;
                s.re_[top] += tr;
                s.im_[top] += ti;
            }
        }
    }
}

} // namespace qvviz
