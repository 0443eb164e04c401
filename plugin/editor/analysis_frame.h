#pragma once

#include "telemetry/telemetry_records.h"

struct FrameContext;

// The particles to draw from the hub's particles: at most 96, placed by a hash of each particle
// and the view value so the picture is stable from frame to frame. UI thread.
void BuildFrameParticles(float viewValue, FrameContext* frame, const TelemetryParticle* particles, int count);

// Bins of (left, right) means over n stereo frames, starting at the first rising zero crossing of
// the left channel in the first half: below 320 bins for short spans, else 320..639.
void ComputeWaveformBins(FrameContext* frame, const float* frames, int n);
