#pragma once

#include "bridge/output_tap_ring.h"
#include "telemetry/spectral_telemetry_source.h"

#include <array>

namespace qvviz {

// What the instrument actually outputs: reads the 8,192-frame output tap, keeps the last 2,048
// stereo frames and, on every poll that brought new audio, runs the spectral analysis over them
// and adds transient, harmonic, width and correlation features. UI thread.
class AnalysisTelemetrySource : public hmviz::TelemetrySource {
public:
    static constexpr int kHistoryFrames = SpectralTelemetrySource::kFftSize;

    void Poll(TelemetryView& view, const TelemetryPollContext& context) override;

    AnalysisTapRing* tap = nullptr; // the reader side is armed by whoever attaches it

    int HistoryCount() const { return historyCount_; }

private:
    friend void AnalysisHistoryPush(AnalysisTelemetrySource& source, const float* left, const float* right,
                                    int count);

    SpectralTelemetrySource spectral_;
    std::array<float, kHistoryFrames> readLeft_{};
    std::array<float, kHistoryFrames> readRight_{};
    std::array<float, 2 * kHistoryFrames> history_{};   // ring of stereo frames
    std::array<float, 2 * kHistoryFrames> timeOrder_{}; // the ring oldest first, for the analysis
    std::array<float, kTelemetryBands> previousBands_{};
    std::uint64_t writeIndex_ = 0;
    int historyCount_ = 0;
    float fastEnvelope_ = 0.0f;
    float slowEnvelope_ = 0.0f;
};

// Appends frames to the source's history, keeping the newest 2,048.
void AnalysisHistoryPush(AnalysisTelemetrySource& source, const float* left, const float* right, int count);

} // namespace qvviz
