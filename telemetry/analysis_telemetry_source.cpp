/*
 * Drains the output tap into a ring of recent stereo frames, unrolls that ring into time order and
 * hands it to the spectral analysis. The level, bands and flatness which that leaves in the view
 * then feed the envelopes, flux and stereo features. Envelopes and previous bands carry over
 * between polls, so they move only when new audio arrived.
 */
#include "telemetry/analysis_telemetry_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kFastSeconds = 0.045f;
constexpr float kSlowSeconds = 0.45f;
constexpr float kFluxScale = 0.125f;
constexpr float kEnvelopeGain = 3.0f;
constexpr float kFluxGain = 2.5f;
constexpr double kSilent = 1e-12;
// A full ring is four reads; a writer racing the reader waits for the next poll beyond that.
constexpr int kMaxReadsPerPoll = kAnalysisTapFrames / qvviz::AnalysisTelemetrySource::kHistoryFrames + 1;

} // namespace

namespace qvviz {

void AnalysisHistoryPush(AnalysisTelemetrySource& s, const float* left, const float* right, int count) {
    constexpr int kFrames = AnalysisTelemetrySource::kHistoryFrames;
    if (count <= 0) {
        return;
    }
    // Only the newest kFrames can survive; write them in at most two runs up to the ring's end.
    const int skip = std::max(count - kFrames, 0);
    // Starts where the write position would stand had the skipped frames been written too. From
    // index 0, 3000 frames skip 952, so writing starts at 952, fills 1096 frames to the end, wraps
    // for 952 more and stops at 952.
    int at = int(s.writeIndex_ + std::uint64_t(skip) % kFrames) % kFrames;
    for (int i = skip; i < count;) {
        const int run = std::min(count - i, kFrames - at);
        float* out = s.history_.data() + 2 * std::size_t(at);
        for (int j = 0; j < run; ++j) {
            out[2 * j] = left[i + j];
            out[2 * j + 1] = right[i + j];
        }
        i += run;
        at = (at + run) % kFrames;
    }
    s.writeIndex_ = std::uint64_t(at);
    s.historyCount_ = std::min(s.historyCount_ + count, kFrames);
}

void AnalysisTelemetrySource::Poll(TelemetryView& view, const TelemetryPollContext& context) {
    // Resetting first means each early return leaves a default view, without kAnalysisValid being
    // set here.
    view = TelemetryView{};
    if (tap == nullptr) {
        return;
    }
    int read = 0;
    for (int pass = 0; pass < kMaxReadsPerPoll; ++pass) {
        const int g = CaptureRingRead(*tap, readLeft_.data(), readRight_.data(), kHistoryFrames, false);
        if (g < 1) {
            break;
        }
        AnalysisHistoryPush(*this, readLeft_.data(), readRight_.data(), g);
        read += g;
    }
    if (read == 0 || historyCount_ < 2) {
        return;
    }

    // Oldest first: the ring from its write index when full, else from the start.
    const int n = historyCount_;
    // Until the ring is full it has never wrapped, so frame 0 is the oldest and the second copy
    // moves nothing. When full with the write index at 500, 1548 frames come from 500 onwards,
    // then 500 from the start.
    const std::size_t oldest = n == kHistoryFrames ? std::size_t(writeIndex_) : 0;
    const std::size_t tail = std::size_t(n) - oldest;
    std::memcpy(timeOrder_.data(), history_.data() + 2 * oldest, 2 * tail * sizeof(float));
    std::memcpy(timeOrder_.data() + 2 * tail, history_.data(), 2 * oldest * sizeof(float));
    SpectralAnalyze(spectral_, timeOrder_.data(), n, view, context);
    spectral_.PollParticles(view, context);

    double ll = 0.0;
    double rr = 0.0;
    double lr = 0.0;
    double sides = 0.0;
    double mids = 0.0;
    for (int i = 0; i < n; ++i) {
        const double l = FiniteOrZero(timeOrder_[2 * std::size_t(i)]);
        const double r = FiniteOrZero(timeOrder_[2 * std::size_t(i) + 1]);
        const double side = (l - r) * 0.5;
        const double mid = (l + r) * 0.5;
        ll += l * l;
        rr += r * r;
        lr += l * r;
        sides += side * side;
        mids += mid * mid;
    }

    const float dt = TelemetryStepSeconds(context);
    const float x = view.level;
    // The blend factor depends on dt, which keeps the timing independent of the poll rate: at 1/60
    // s it is about 0.31 fast and 0.036 slow. Taking the larger envelope makes the level rise
    // quickly and fall slowly.
    fastEnvelope_ += (1.0f - std::exp(-dt / kFastSeconds)) * (x - fastEnvelope_);
    slowEnvelope_ += (1.0f - std::exp(-dt / kSlowSeconds)) * (x - slowEnvelope_);
    view.level = std::clamp(std::max(fastEnvelope_, slowEnvelope_), 0.0f, 1.0f);

    float flux = 0.0f;
    for (int j = 0; j < kTelemetryBands; ++j) {
        const float band = view.spectral.bands[std::size_t(j)];
        // Only rising bands count, so a decaying sound adds no flux.
        flux += std::max(band - previousBands_[std::size_t(j)], 0.0f);
        previousBands_[std::size_t(j)] = band;
    }
    flux *= kFluxScale;

    TelemetryAnalysisBlock& analysis = view.analysis;
    analysis = {};
    const double widthDenominator = sides + mids;
    // Identical channels give 0, opposite ones 1, and a signal in one channel alone 0.5.
    analysis.width =
        widthDenominator > kSilent ? std::clamp(float(sides / widthDenominator), 0.0f, 1.0f) : 0.0f;
    const double root = std::sqrt(ll * rr);
    analysis.correlation = root > kSilent ? std::clamp(float(lr / root), -1.0f, 1.0f) : 0.0f;
    analysis.transient = std::clamp(
        kEnvelopeGain * std::max(fastEnvelope_ - slowEnvelope_, 0.0f) + kFluxGain * flux, 0.0f, 1.0f);
    analysis.harmonic = std::clamp(1.0f - view.spectral.flatness, 0.0f, 1.0f);
    view.flags |= kAnalysisValid;
}

} // namespace qvviz
