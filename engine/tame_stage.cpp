/*
 * Turns down resonances of a stereo block in place, in two independent sections. Process reads the
 * request flags once per block, starts a stopped section from a cleared state when its bit
 * appears, and keeps it running after the bit goes until its gains or its crossfade are back at
 * neutral. The spectral section gathers samples into hops and hands each full hop to ProcessFrame,
 * whose result is played during the following hops. Within a section both channels share the same
 * gains. Prepare must come first, as it sets the coefficients and buffers.
 */
#include "engine/tame_stage.h"

#include "engine/state_flush.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kDefaultRate = 48000.0;
constexpr float kBandCentresHz[TameStage::kBands] = {110.0f, 250.0f, 550.0f, 1200.0f, 2700.0f, 6000.0f};
// Keeps centres below half the rate, where the tangent in Prepare blows up; at 8 kHz the 6000 Hz
// band moves to 3600 Hz.
constexpr float kMaxCentreOfRate = 0.45f;
constexpr float kBandDamping = 0.71428573f; // 1 / Q with Q = 1.4
constexpr double kAttackSeconds = 0.005;
constexpr double kReleaseSeconds = 0.15;
constexpr double kSmoothingSeconds = 0.01;
constexpr int kGainInterval = 32; // samples between computations of the band targets
constexpr float kThresholdDb = -24.0f;
constexpr float kSlope = 0.6666667f; // 3:1
constexpr float kMaxBandCutDb = 9.0f;
constexpr float kEnvelopeFloor = 1e-9f;
constexpr float kUnityTolerance = 1e-4f;

constexpr double kFadeSeconds = 0.05;
constexpr int kHistoryKeep = TameStage::kFftSize - TameStage::kHop;
constexpr int kOutputLength = TameStage::kFftSize + TameStage::kHop;
// Undoes the transform's gain of kFftSize and the overlap sum 2 of the squared root-Hann windows.
constexpr float kSynthesisScale = 1.0f / (2.0f * float(TameStage::kFftSize));
constexpr double kLowestCutHz = 40.0;
constexpr int kMinNeighbourhood = 8;
constexpr int kOwnPeakHalfWidth = 2; // bins j-2..j+2 are left out of the neighbourhood mean
constexpr double kExcessMarginDb = 6.0;
constexpr float kExcessSlope = 0.8f;
constexpr float kMaxBinCutDb = 18.0f;
constexpr float kBinRelease = 0.85f; // per frame
constexpr float kBinReductionFloorDb = 1e-6f;
constexpr double kPowerFloor = 1e-20;
// A bin must lie above -80 dB of the transform's full scale (20 log10 1024 dB above unity).
const double kCutFloorPower = std::pow(10.0, (-80.0 + 20.0 * std::log10(double(TameStage::kFftSize))) / 10.0);
const double kExcessMarginPower = std::pow(10.0, kExcessMarginDb / 10.0);

} // namespace

// An envelope of 0.25 is about -12 dB, 12 dB over the threshold, so it is cut by 8 dB to a gain
// near 0.4. The 9 dB cap is reached at -10.5 dB. The envelope floor keeps the logarithm finite for
// silence.
float TameStage::BandTargetGain(float envelope) {
    const float levelDb = 20.0f * std::log10(std::max(envelope, kEnvelopeFloor));
    const float over = levelDb - kThresholdDb;
    const float reductionDb = over > 0.0f ? std::min(over * kSlope, kMaxBandCutDb) : 0.0f;
    return std::pow(10.0f, -reductionDb / 20.0f);
}

void TameStage::Prepare(double sampleRate) {
    // A rate that is not positive would make every coefficient meaningless; run as at 48 kHz.
    const double rate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : kDefaultRate;
    sampleRate_ = float(rate);
    for (int b = 0; b < kBands; ++b) {
        const double f = std::min(double(kMaxCentreOfRate) * rate, double(kBandCentresHz[b]));
        BandFilter filter;
        filter.g = float(std::tan(std::numbers::pi * f / rate));
        filter.k = kBandDamping;
        filter.a1 = 1.0f / (1.0f + filter.g * (filter.g + filter.k));
        filter.a2 = filter.g * filter.a1;
        filter.a3 = filter.g * filter.a2;
        filtersL_[std::size_t(b)] = filter;
        filtersR_[std::size_t(b)] = filter;
    }
    attack_ = float(1.0 - std::exp(-1.0 / (kAttackSeconds * rate)));
    release_ = float(1.0 - std::exp(-1.0 / (kReleaseSeconds * rate)));
    smoothing_ = float(1.0 - std::exp(-1.0 / (kSmoothingSeconds * rate)));
    // Needed even before the first use: the member initialisers leave the gains at 0, and this
    // sets them to 1.
    ResetMultiband();
    multibandActive_ = false;

    // The sizes do not depend on the rate, so later calls keep the buffers. While the transform is
    // unprepared, Process ignores the spectral bit.
    if (!fft_.Prepared() && fft_.Prepare(kFftSize)) {
        window_.resize(kFftSize);
        for (int j = 0; j < kFftSize; ++j) {
            // The root is applied at analysis and again at synthesis, which gives a full Hann.
            // Dividing by kFftSize rather than kFftSize - 1 makes four of them, each a hop apart,
            // sum to 2 at every sample.
            const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * j / kFftSize);
            window_[std::size_t(j)] = float(std::sqrt(hann));
        }
        for (int c = 0; c < 2; ++c) {
            spectrum_[std::size_t(c)].assign(kFftSize, 0.0f);
            input_[std::size_t(c)].assign(kFftSize, 0.0f);
            output_[std::size_t(c)].assign(kOutputLength, 0.0f);
        }
        scratch_.assign(kFftSize, 0.0f);
        power_.assign(kBins, 0.0f);
        reductionDb_.assign(kBins, 0.0f);
        binGain_.assign(kBins, 1.0f);
        prefix_.assign(kBins + 1, 0.0);
    }

    fadeStep_ = float(1.0 / (kFadeSeconds * rate));
    ResetSpectral();
    spectralActive_ = false;
    fade_ = 0.0f;
}

void TameStage::ResetMultiband() {
    for (int b = 0; b < kBands; ++b) {
        filtersL_[std::size_t(b)].ic1eq = filtersL_[std::size_t(b)].ic2eq = 0.0f;
        filtersR_[std::size_t(b)].ic1eq = filtersR_[std::size_t(b)].ic2eq = 0.0f;
    }
    envelope_.fill(0.0f);
    gain_.fill(1.0f);
    target_.fill(1.0f);
    gainCounter_ = 0;
}

void TameStage::ResetSpectral() {
    for (int c = 0; c < 2; ++c) {
        std::fill(input_[std::size_t(c)].begin(), input_[std::size_t(c)].end(), 0.0f);
        std::fill(output_[std::size_t(c)].begin(), output_[std::size_t(c)].end(), 0.0f);
    }
    std::fill(reductionDb_.begin(), reductionDb_.end(), 0.0f);
    hopPos_ = 0;
    // Four hops must pass before the output holds complete overlaps of real input; until then
    // ProcessSpectral holds the fade back.
    startDelay_ = kFftSize;
}

void TameStage::Process(float* left, float* right, int frames) {
    const std::uint32_t requested = flags.load(std::memory_order_acquire);
    const bool multiband = (requested & kMultibandBit) != 0;
    const bool spectral = (requested & kSpectralBit) != 0 && fft_.Prepared();

    // Only a fully stopped section is reset; one switched on again while winding down goes on from
    // its present gains.
    if (multiband && !multibandActive_) {
        ResetMultiband();
        multibandActive_ = true;
    }
    if (spectral && !spectralActive_) {
        ResetSpectral();
        spectralActive_ = true;
        fade_ = 0.0f;
    }
    if (multibandActive_) {
        ProcessMultiband(left, right, frames, multiband);
    }
    if (spectralActive_) {
        ProcessSpectral(left, right, frames, spectral);
    }
}

void TameStage::ProcessMultiband(float* left, float* right, int frames, bool on) {
    if (!on) {
        // The gains now glide to unity. The target update below is skipped while off, so nothing
        // overrides this.
        target_.fill(1.0f);
    }
    for (int i = 0; i < frames; ++i) {
        const float xL = left[i];
        const float xR = right[i];
        float yL = xL;
        float yR = xR;
        // The bands are parallel: each filters the unprocessed input.
        for (int b = 0; b < kBands; ++b) {
            const std::size_t k = std::size_t(b);
            const float bpL = filtersL_[k].BandPass(xL);
            const float bpR = filtersR_[k].BandPass(xR);
            // The louder channel drives the one gain applied to both, which keeps the stereo
            // balance.
            const float level = std::max(std::fabs(bpL), std::fabs(bpR));
            envelope_[k] += (level - envelope_[k]) * (level > envelope_[k] ? attack_ : release_);
            gain_[k] += (target_[k] - gain_[k]) * smoothing_;
            // At a gain of 1 nothing is added, so an idle band leaves the sample unchanged; at 0.5
            // half of the band's component is taken out.
            yL += (gain_[k] - 1.0f) * bpL;
            yR += (gain_[k] - 1.0f) * bpR;
        }
        left[i] = yL;
        right[i] = yR;
        if (on && ++gainCounter_ >= kGainInterval) {
            gainCounter_ = 0;
            for (int b = 0; b < kBands; ++b) {
                target_[std::size_t(b)] = BandTargetGain(envelope_[std::size_t(b)]);
            }
        }
    }

    for (int b = 0; b < kBands; ++b) {
        const std::size_t k = std::size_t(b);
        FlushState(filtersL_[k].ic1eq);
        FlushState(filtersL_[k].ic2eq);
        FlushState(filtersR_[k].ic1eq);
        FlushState(filtersR_[k].ic2eq);
        FlushState(envelope_[k]);
    }
    // From the deepest cut, a gain of 0.355, this takes nearly 90 ms with the 10 ms smoothing.
    // Stopping then skips at most 0.0001 of each band's component.
    if (!on && std::all_of(gain_.begin(), gain_.end(),
                           [](float g) { return std::fabs(g - 1.0f) <= kUnityTolerance; })) {
        multibandActive_ = false;
    }
}

void TameStage::ProcessSpectral(float* left, float* right, int frames, bool on) {
    // Catches a section switched off before its fade had begun; the signal is left untouched.
    if (!on && fade_ <= 0.0f) {
        spectralActive_ = false;
        return;
    }
    const float target = on ? 1.0f : 0.0f;
    float* channels[2] = {left, right};
    for (int i = 0; i < frames; ++i) {
        if (startDelay_ > 0) {
            --startDelay_;
        } else if (fade_ != target) {
            fade_ = on ? std::min(fade_ + fadeStep_, 1.0f) : std::max(fade_ - fadeStep_, 0.0f);
        }
        for (int c = 0; c < 2; ++c) {
            const float x = channels[c][i];
            input_[std::size_t(c)][std::size_t(kHistoryKeep + hopPos_)] = x;
            if (fade_ > 0.0f) {
                // The wet sample is kFftSize samples behind the dry one it is faded against, about
                // 21.3 ms at 48 kHz.
                channels[c][i] = x + (output_[std::size_t(c)][std::size_t(hopPos_)] - x) * fade_;
            }
        }
        // Hops are counted across calls, so frame boundaries do not depend on the host's block
        // size.
        if (++hopPos_ == kHop) {
            hopPos_ = 0;
            ProcessFrame();
        }
    }
    if (!on && fade_ <= 0.0f) {
        spectralActive_ = false;
    }
}

void TameStage::ProcessFrame() {
    float* scratch = scratch_.data();
    const float* window = window_.data();
    for (int c = 0; c < 2; ++c) {
        const float* in = input_[std::size_t(c)].data();
        for (int j = 0; j < kFftSize; ++j) {
            scratch[j] = window[j] * in[j];
        }
        fft_.Forward(scratch, spectrum_[std::size_t(c)].data());
    }

    const float* specL = spectrum_[0].data();
    const float* specR = spectrum_[1].data();
    float* power = power_.data();
    // The spectrum packs two real values into its first pair, bin 0 in [0] and the last bin in
    // [1], so both are handled outside the loop.
    power[0] = specL[0] * specL[0] + specR[0] * specR[0];
    power[kBins - 1] = specL[1] * specL[1] + specR[1] * specR[1];
    for (int k = 1; k < kBins - 1; ++k) {
        const float lr = specL[2 * k], li = specL[2 * k + 1];
        const float rr = specR[2 * k], ri = specR[2 * k + 1];
        power[k] = lr * lr + li * li + rr * rr + ri * ri;
    }
    // Running sums give any neighbourhood's total by subtraction instead of a loop per bin. They
    // are double because a small difference between large float sums would lose its digits.
    double* prefix = prefix_.data();
    prefix[0] = 0.0;
    for (int k = 0; k < kBins; ++k) {
        prefix[k + 1] = prefix[k] + double(power[k]);
    }

    // A bin is cut by how far it stands above the mean of its neighbourhood (its own peak left out).
    const double lowestBin = kLowestCutHz * kFftSize / double(sampleRate_);
    float* reduction = reductionDb_.data();
    const int last = kBins - 1;
    for (int j = 0; j < kBins; ++j) {
        float r = 0.0f;
        if (double(j) >= lowestBin) {
            // The neighbourhood widens with frequency: bin 30 uses 10 bins on each side, 20 to 40,
            // less its own 28 to 32, which leaves 16.
            const int w = std::max(kMinNeighbourhood, j / 3);
            const int lo = std::max(0, j - w);
            const int hi = std::min(last, j + w);
            const int lo2 = std::max(lo, j - kOwnPeakHalfWidth);
            const int hi2 = std::min(hi, j + kOwnPeakHalfWidth);
            const int count = (hi - lo) - (hi2 - lo2);
            const double sum = (prefix[hi + 1] - prefix[lo]) - (prefix[hi2 + 1] - prefix[lo2]);
            const double mean = std::max(sum / std::max(count, 1), kPowerFloor);
            const double p = std::max(double(power[j]), kPowerFloor);
            // Compared in the power domain first; the logarithm is taken only for bins that are cut.
            if (p > mean * kExcessMarginPower && p > kCutFloorPower) {
                // A bin 20 dB above the mean passes the margin by 14 dB and is cut by 11.2 dB; the
                // cap is reached 28.5 dB above the mean.
                const double excessDb = 10.0 * std::log10(p / mean) - kExcessMarginDb;
                r = std::min(float(excessDb) * kExcessSlope, kMaxBinCutDb);
            }
        }
        // Cuts deepen at once and shrink by a factor of 0.85 per frame in dB: 18 dB falls below 1
        // dB after 18 frames, about 96 ms at 48 kHz.
        reduction[j] = r > reduction[j] ? r : reduction[j] * kBinRelease;
        if (reduction[j] < kBinReductionFloorDb) {
            reduction[j] = 0.0f;
        }
    }

    float* gain = binGain_.data();
    for (int k = 0; k < kBins; ++k) {
        gain[k] = reduction[k] > 0.0f ? std::pow(10.0f, -reduction[k] / 20.0f) : 1.0f;
    }
    for (int c = 0; c < 2; ++c) {
        float* spec = spectrum_[std::size_t(c)].data();
        spec[0] *= gain[0];
        spec[1] *= gain[last];
        for (int k = 1; k < last; ++k) {
            spec[2 * k] *= gain[k];
            spec[2 * k + 1] *= gain[k];
        }
        fft_.Inverse(spec, scratch);

        float* out = output_[std::size_t(c)].data();
        // The order matters: drop the played hop, clear the tail, then add the new frame. The
        // spare hop of zeros slides in as the newest quarter, and the first kHop samples now hold
        // all four of their frames and are final.
        std::copy(out + kHop, out + kOutputLength, out);
        std::fill(out + kFftSize, out + kOutputLength, 0.0f);
        for (int j = 0; j < kFftSize; ++j) {
            out[j] += scratch[j] * window[j] * kSynthesisScale;
        }
        float* in = input_[std::size_t(c)].data();
        // Keeps the newest 768 samples as history; the next hop overwrites the last 256.
        std::copy(in + kHop, in + kFftSize, in);
    }
}
