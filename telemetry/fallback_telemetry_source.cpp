/*
 * Polls two sources into frames of its own and merges them into one view, with the primary winning
 * where it has data. Poll has to run before PollParticles, which reads just what Poll left in
 * those frames. The merge copies particle and head pointers, not the records behind them.
 */
#include "telemetry/fallback_telemetry_source.h"

#include <algorithm>

namespace {

void PollInto(hmviz::TelemetrySource* source, TelemetryFrame& frame, const TelemetryPollContext& context) {
    // Cleared first so that a null source, or a field the source leaves alone, can't show the
    // previous poll's value.
    frame = TelemetryFrame{};
    if (source != nullptr) {
        source->Poll(frame.view, context);
        source->PollParticles(frame.view, context);
    }
}

} // namespace

namespace qvviz {

void FallbackTelemetrySource::Poll(TelemetryView& view, const TelemetryPollContext& context) {
    PollInto(primary, primaryFrame, context);
    PollInto(secondary, secondaryFrame, context);
    const TelemetryView& second = secondaryFrame.view;
    view = primaryFrame.view;
    view.level = std::max(second.level, view.level);
    if ((view.flags & kSpectralValid) == 0 && (second.flags & kSpectralValid) != 0) {
        // Copied field by field, so anything else in the spectral block stays as the primary set
        // it.
        view.spectral.bands = second.spectral.bands;
        view.spectral.centroid = second.spectral.centroid;
        view.spectral.flatness = second.spectral.flatness;
        view.spectral.rolloff = second.spectral.rolloff;
        view.flags |= kSpectralValid;
    }
    if ((view.flags & kAnalysisValid) == 0 && (second.flags & kAnalysisValid) != 0) {
        view.analysis = second.analysis;
        view.flags |= kAnalysisValid;
    }
}

void FallbackTelemetrySource::PollParticles(TelemetryView& view, const TelemetryPollContext& context) {
    (void)context;
    // Pointer and count must come from the same frame.
    const TelemetryView& particleSource =
        primaryFrame.view.particleCount != 0 ? primaryFrame.view : secondaryFrame.view;
    view.particles = particleSource.particles;
    view.particleCount = particleSource.particleCount;
    view.heads = primaryFrame.view.heads;
    view.headCount = primaryFrame.view.headCount;
}

} // namespace qvviz
