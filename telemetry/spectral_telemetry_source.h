#pragma once

#include "telemetry/telemetry_source.h"

#include <array>

namespace qvviz {

// A 2,048-point spectrum of the newest stereo frames of the cloud (or, through the analysis source,
// of the output): a level, eight log-spaced bands, centroid, flatness, rolloff, the stereo balance
// and up to 16 peaks as particles. Its own FFT, so the UI thread never shares the engine's planner.
class SpectralTelemetrySource : public hmviz::TelemetrySource {
public:
    static constexpr int kFftSize = 2048;
    static constexpr int kBins = kFftSize / 2;
    static constexpr int kMaxPeaks = 16;

    struct Peak {
        std::int32_t bin = 0;
        float peakLevel = 0.0f;
        float phase = 0.0f; // 0..1 of a turn
    };

    SpectralTelemetrySource();
    void Poll(TelemetryView& view, const TelemetryPollContext& context) override;
    void PollParticles(TelemetryView& view, const TelemetryPollContext& context) override;

    int PeakCount() const { return peakCount_; }
    const Peak& PeakAt(int i) const { return peaks_[std::size_t(i)]; }
    float Balance() const { return balance_; }
    float Magnitude(int bin) const { return magnitude_[std::size_t(bin)]; }

private:
    friend void SpectralAnalyze(SpectralTelemetrySource& source, const float* frames, int count,
                                TelemetryView& view, const TelemetryPollContext& context);
    friend void SpectralFft(SpectralTelemetrySource& source);
    void InsertPeak(const Peak& peak);

    std::array<float, 2 * kFftSize> input_{}; // stereo frames
    std::array<float, kFftSize> re_{};
    std::array<float, kFftSize> im_{};
    std::array<float, kFftSize> window_{};
    std::array<float, kBins> cosTable_{};
    std::array<float, kBins> sinTable_{};
    std::array<std::int32_t, kFftSize> bitReverse_{};
    std::array<float, kBins> magnitude_{};
    std::array<Peak, kMaxPeaks> peaks_{};
    std::array<TelemetryParticle, kMaxPeaks> peakParticles_{};
    int peakCount_ = 0;
    float runningMax_ = 0.02f;
    float balance_ = 0.0f;
};

// Analyses the last min(count, 2048) interleaved stereo frames into the view: clears the view's
// spectral part, then fills the level, bands, features and the source's peaks. UI thread.
void SpectralAnalyze(SpectralTelemetrySource& source, const float* frames, int count, TelemetryView& view,
                     const TelemetryPollContext& context);

// In-place forward FFT of the source's bit-reversed working arrays.
void SpectralFft(SpectralTelemetrySource& source);

} // namespace qvviz
