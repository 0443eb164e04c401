/*
 * Times TelemetryHubPoll against a tap ring that is refilled before each poll. A two-tone stereo
 * signal is computed once; the untimed part of an iteration writes it into the ring, and the timed
 * part is the poll alone. With argument 1 the hub is also given an engine that is already playing
 * a note, with 0 a null one.
 */
#include "telemetry/telemetry_hub.h"

#include "engine/engine_api.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr double kRate = 48000.0;

// One editor frame's poll after the audio thread has filled the whole 8,192-frame tap: four reads
// into the history, the spectrum and features of the output, the primary source and the copy-out.
void BM_TelemetryHubPollFullTap(benchmark::State& state) {
    Engine* engine = state.range(0) != 0 ? engine_create(kRate, 256) : nullptr;
    auto ring = std::make_unique<AnalysisTapRing>();
    TelemetryHub* hub = TelemetryHubCreate(engine);
    TelemetryHubAttachTap(hub, ring.get());
    std::vector<float> left(AnalysisTapRing::kFrames), right(AnalysisTapRing::kFrames);
    for (std::size_t i = 0; i < left.size(); ++i) {
        const double t = double(i) / kRate;
        left[i] = float(0.3 * std::sin(2.0 * std::numbers::pi * 440.0 * t) +
                        0.1 * std::sin(2.0 * std::numbers::pi * 3300.0 * t));
        right[i] = 0.8f * left[i];
    }
    if (engine != nullptr) {
        engine_set_cloud_telemetry(engine, true);
        std::vector<float> l(256), r(256);
        engine_note_on(engine, 60.0f, 100);
        // 200 blocks of 256 frames are 51,200 frames, about 1.07 s at 48 kHz, so the note is well
        // under way before the first timed poll.
        for (int b = 0; b < 200; ++b) {
            engine_process(engine, nullptr, nullptr, nullptr, l.data(), r.data(), 256);
        }
    }
    std::vector<TelemetryParticle> particles(320);
    std::vector<TelemetryHead> heads(3);
    for (auto _ : state) {
        state.PauseTiming();
        ring->Write(left.data(), right.data(), AnalysisTapRing::kFrames);
        state.ResumeTiming();
        const TelemetrySummary s =
            TelemetryHubPoll(hub, 1.0f / 30.0f, float(kRate), 0.0f, particles.data(), 320, heads.data(), 3);
        benchmark::DoNotOptimize(s);
    }
    // The hub was created with the engine's pointer, so it goes first.
    TelemetryHubDestroy(hub);
    engine_destroy(engine);
}
BENCHMARK(BM_TelemetryHubPollFullTap)->Arg(0)->Arg(1)->ArgName("engine")->Unit(benchmark::kMicrosecond);

} // namespace
