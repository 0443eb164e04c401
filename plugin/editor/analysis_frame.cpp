/*
 * Gathers what the visuals need for one frame. PullAnalysisFrame binds the telemetry hub to the
 * current engine, polls particles and heads, and reads scope and stage audio into scratch buffers
 * held by the editor host. BuildFrameParticles and ComputeWaveformBins turn that raw data into
 * drawable particles and averaged bins. Since the scratch is shared, each reading must be reduced
 * before the next one overwrites it.
 */
#include "plugin/editor/analysis_frame.h"

#include "engine/engine_api.h"
#include "engine/engine_getters.h"
#include "plugin/editor/editor_host.h"
#include "plugin/quorvel.h"
#include "skins/framework/frame_context.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

// The analysis pull of the visuals: the hub's particles and heads, the scope bins and, on request,
// the second scope and the five stage strips. UI thread; the scratch lives in the editor host.

namespace {

constexpr int kMaxFrameParticles = 96;
constexpr int kWaveformBins = 320;
constexpr int kStageValues = 256;
constexpr int kStageMinFrames = 8;
constexpr float kMinAmplitude = 0.1f;
constexpr float kHubSampleRate = 48000.0f;

float Frac(float v) {
    return v - std::floor(v);
}

// The first rising zero crossing of channel 0 in 1 .. n/2 - 1, else 0.
template <typename Sample> int RisingStart(const Sample& sample, int n) {
    // Searching only the first half leaves at least half the frames for drawing. With n = 640 the
    // start is at most 319.
    const int half = int(unsigned(n) / 2u);
    for (int j = 1; j < half; ++j) {
        // Starting at a rising crossing holds a periodic wave steady between frames. Silence never
        // rises above zero, so it falls through to 0.
        if (sample(j - 1) <= 0.0f && sample(j) > 0.0f) {
            return j;
        }
    }
    return 0;
}

// Creates the hub on first use and follows engine changes; it is cheap to repeat and runs on every
// active pull. If creation fails it returns early, and the next call tries again.
void EnsureHub(EditorHost& host) {
    Engine* engine = host.plugin != nullptr ? host.plugin->GetEngine() : nullptr;
    if (host.hub == nullptr) {
        host.hub = TelemetryHubCreate(engine);
        if (host.hub == nullptr) {
            return;
        }
        TelemetryHubAttachTap(host.hub, host.plugin != nullptr ? &host.plugin->AnalysisTap() : nullptr);
    }
    if (engine != host.boundEngine) {
        host.boundEngine = engine;
        // A different engine needs a fresh start, so the event flush below runs once more for it.
        host.hubStarted = false;
    }
    TelemetryHubSetEngine(host.hub, engine);
    engine_set_cloud_telemetry(engine, true);
    if (engine != nullptr && !host.hubStarted) {
        // Drops events queued before this engine was first shown, once per binding rather than per
        // frame.
        TelemetryHubFlushEvents(host.hub);
        host.hubStarted = true;
    }
}

} // namespace

// Filters and places the hub's particles for drawing. Positions are computed from the particle's
// own fields and viewValue, with no stored state, so equal input gives equal positions.
void BuildFrameParticles(float viewValue, FrameContext* frame, const TelemetryParticle* particles,
                         int count) {
    if (frame == nullptr) {
        return;
    }
    frame->particles.clear();
    frame->particles.reserve(kMaxFrameParticles);
    if (particles == nullptr) {
        return;
    }
    const float c = viewValue;
    // The limit counts accepted particles, so faint ones skipped below do not use up any of the 96
    // places.
    for (int i = 0; i < count && int(frame->particles.size()) < kMaxFrameParticles; ++i) {
        const TelemetryParticle& source = particles[i];
        // A NaN amplitude fails the comparison and becomes 0, which the threshold then rejects;
        // values above 1 are cut to 1.
        const float a = source.amplitude > 0.0f ? std::min(source.amplitude, 1.0f) : 0.0f;
        if (!(a >= kMinAmplitude)) {
            continue;
        }
        const float x0 = source.x;
        const float y0 = source.y;
        const float pan = source.pan;
        const float age = source.size;
        const float h = (age * 2.1f + y0 * 5.7f) * 78.233f;
        // The fraction of a strongly scaled sine serves as a repeatable scatter value between 0
        // and 1; s2 mixes the same fields with other factors, so x and y do not move together.
        const float s1 = Frac(std::sin((x0 * 7.1f + pan * 3.3f + c) * 12.9898f + h) * 43758.547f);
        const float m = (age * 3.7f + y0 * 9.3f) * 12.9898f;
        const float s2 = Frac(std::sin((pan * 1.7f + x0 * 4.4f + c) * 78.233f + m) * 43758.547f);
        FrameParticle p;
        // Pan sets the region and the scatter spreads within it: pan -1 gives 0 to 0.45, pan 0
        // gives 0.275 to 0.725, and pan 1 gives 0.55 to 1, before the clamp keeps a margin at the
        // edges.
        p.x = std::clamp(s1 * 0.45f + (pan * 0.5f + 0.5f) * 0.55f, 0.02f, 0.98f);
        p.y = std::clamp(s2, 0.02f, 0.98f);
        p.amplitude = a;
        p.pan = std::clamp(pan, -1.0f, 1.0f);
        // The hub's size field is what the frame carries as age.
        p.age = std::clamp(source.size, 0.0f, 1.0f);
        p.sourceY = std::clamp(source.y, 0.0f, 1.0f);
        p.word6 = source.rate;
        p.sourceX = std::clamp(source.x, 0.0f, 1.0f);
        p.word5 = float(source.kind); // the skins read the kind as a number
        frame->particles.push_back(p);
    }
}

// Averages interleaved stereo frames into bins; frames must hold 2 * n floats. Eight frames or
// fewer leave the bins empty.
void ComputeWaveformBins(FrameContext* frame, const float* frames, int n) {
    if (frame == nullptr) {
        return;
    }
    frame->waveformBins.clear();
    if (frames == nullptr || n <= 8) {
        return;
    }
    // The left channel sets the start for both, which keeps their relative phase intact.
    const int start = RisingStart([&](int j) { return frames[2 * j]; }, n);
    // The bin count is approximate because the step is rounded down. With n = 2048 and start =
    // 100, 1948 / 320 gives step 6 and 324 bins, and the last 4 frames are left out. The minimum
    // of 1 keeps the loop advancing on short input.
    const int step = std::max(1, (n - start) / kWaveformBins);
    frame->waveformBins.reserve(std::size_t((n - start) / step));
    for (int at = start; at + step <= n; at += step) {
        float left = 0.0f;
        float right = 0.0f;
        for (int j = at; j < at + step; ++j) {
            left += frames[2 * j];
            right += frames[2 * j + 1];
        }
        frame->waveformBins.emplace_back(left / float(step), right / float(step));
    }
}

void Quorvel::SetAnalysisActive(EditorHost* host, bool active) {
    if (host == nullptr) {
        return;
    }
    // Turning analysis off just clears the flag: the hub stays for the next activation, and pulls
    // return an empty result meanwhile.
    host->analysisActive = active;
    if (active) {
        EnsureHub(*host);
    }
}

AnalysisFrame Quorvel::PullAnalysisFrame(EditorHost* host, FrameContext* frame, const void* view) {
    AnalysisFrame result;
    if (frame != nullptr) {
        // Cleared before the early returns, so an inactive or unbound editor does not show the
        // previous frame's particles and bins.
        frame->particles.clear();
        frame->waveformBins.clear();
    }
    if (host == nullptr || frame == nullptr || !host->analysisActive) {
        return result;
    }
    EnsureHub(*host);
    Engine* engine = host->boundEngine;
    result.engineBound = engine != nullptr ? 1 : 0;
    if (engine == nullptr || host->hub == nullptr) {
        return result;
    }
    result.cloudMode = std::uint32_t(engine_get_cloud_mode(engine));

    float viewValue = 0.0f;
    if (view != nullptr) {
        // The view's first four bytes are taken as a float; memcpy does this without alignment or
        // aliasing requirements. A null view gives 0.
        std::memcpy(&viewValue, view, sizeof viewValue);
    }
    const TelemetrySummary summary =
        TelemetryHubPoll(host->hub, frame->delta, kHubSampleRate, viewValue, host->polledParticles.data(),
                         EditorHost::kParticles, host->polledHeads.data(), EditorHost::kHeads);
    result.summaryWord = summary.flags;
    const TelemetryHubStats stats = TelemetryHubGetStats(host->hub);
    result.hubStats[0] = std::uint32_t(stats.primaryParticles);
    result.hubStats[1] = std::uint32_t(stats.secondaryParticles);
    result.hubStats[2] = std::uint32_t(stats.usedParticles);
    result.hubStats[3] = std::uint32_t(stats.ambientParticles);
    result.hubStatsFlag = stats.primaryEmpty;

    // Reported counts are clamped to the buffer sizes before they are used as loop limits; the
    // heads and audio reads below do the same.
    const int particles = std::clamp(summary.particleCount, 0, EditorHost::kParticles);
    result.particleCount = particles;
    BuildFrameParticles(viewValue, frame, host->polledParticles.data(), particles);

    const int n = std::clamp(engine_read_scope_b(engine, host->scopeScratch.data(), EditorHost::kScopeFrames),
                             0, EditorHost::kScopeFrames);
    result.scopeFrameCount = n;
    ComputeWaveformBins(frame, host->scopeScratch.data(), n);

    frame->heads.clear();
    const int heads = std::clamp(summary.headCount, 0, EditorHost::kHeads);
    for (int h = 0; h < heads; ++h) {
        const TelemetryHead& src = host->polledHeads[std::size_t(h)];
        frame->heads.push_back({src.index, src.active, src.position, src.rate, src.pan});
    }

    if (frame->wantScopeA) {
        const int m =
            std::clamp(engine_read_scope_a(engine, host->scopeScratch.data(), EditorHost::kScopeFrames), 0,
                       EditorHost::kScopeFrames);
        // A temporary context receives these bins because ComputeWaveformBins writes to
        // waveformBins, which already holds the main scope's result.
        FrameContext scratch;
        ComputeWaveformBins(&scratch, host->scopeScratch.data(), m);
        frame->scopeABins = std::move(scratch.waveformBins);
    }

    if (frame->wantStageWaves) {
        // Position in this table selects the strip in stageWaves, so reordering the readers would
        // swap the strips.
        static constexpr std::array<EngineStageReader, 5> kReaders = {
            &engine_read_stage_0, &engine_read_stage_1, &engine_read_stage_2, &engine_read_spectrum,
            &engine_read_stage_4};
        for (std::size_t k = 0; k < kReaders.size(); ++k) {
            std::vector<float>& strip = frame->stageWaves[k];
            strip.clear();
            const float* f = host->stageFrames.data();
            const int m = std::clamp(kReaders[k](engine, host->stageFrames.data(), EditorHost::kStageFrames),
                                     0, EditorHost::kStageFrames);
            // The strip was already cleared, so a stage with too little data shows as empty
            // instead of repeating old values.
            if (m <= kStageMinFrames) {
                continue;
            }
            const auto mono = [&](int j) { return (f[2 * j] + f[2 * j + 1]) * 0.5f; };
            const int start = RisingStart(mono, m);
            // Same rounding as the scope bins: 2048 frames from start 0 give step 8 and 256
            // values, while start 10 gives step 7 and 291.
            const int step = std::max(1, (m - start) / kStageValues);
            for (int at = start; at + step <= m; at += step) {
                float sum = 0.0f;
                for (int j = at; j < at + step; ++j) {
                    sum += mono(j);
                }
                strip.push_back(sum / float(step));
            }
        }
        // Refreshed only along with the stage strips; otherwise the frame keeps its earlier level.
        frame->bloomLevel = engine_get_bloom_level(engine);
    }
    return result;
}
