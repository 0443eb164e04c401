// Real-time factor of the sung voices ("rtf": seconds of audio per second of wall time) at 48 kHz in
// sub-blocks of 256 frames: the voice step alone with 1 to 4 voices singing held notes, and the whole
// engine with four voices sung by the particle clock through the resonators. Four voices should
// cost under a quarter of a core, an rtf above 4 for the voice step.
#include "engine/engine.h"
#include "engine/engine_api.h"
#include "engine/voice_bridge.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

using EnginePtr = std::unique_ptr<Engine, void (*)(Engine*)>;

EnginePtr SingingEngine(int voices) {
    EnginePtr e(engine_create(kRate, kBlock), engine_destroy);
    engine_set_vocal_synth(e.get(), true);
    engine_set_vocal_mix(e.get(), 1.0f, 0.3f);
    engine_set_vocal_vocalize(e.get(), 0.6f);
    engine_set_resonator_polyphony(e.get(), 4);
    const float notes[] = {55.0f, 59.0f, 62.0f, 67.0f};
    for (int i = 0; i < voices; ++i) {
        engine_note_on(e.get(), notes[i], 100);
    }
    return e;
}

void SetRtf(benchmark::State& state) {
    state.counters["rtf"] =
        benchmark::Counter(double(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
}

void BM_VoiceStep(benchmark::State& state) {
    const int voices = int(state.range(0));
    EnginePtr e = SingingEngine(voices);
    std::vector<float> l(kBlock), r(kBlock);
    for (int i = 0; i < 100; ++i) { // past the attacks, into the sustained vowels
        engine_process(e.get(), nullptr, nullptr, nullptr, l.data(), r.data(), kBlock);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(RenderVoices(*e, kBlock));
        benchmark::DoNotOptimize(e->voiceSum.data());
    }
    SetRtf(state);
    state.SetLabel(std::to_string(voices) + " voices");
}

// Four voices singing syllables of a lyric without pause: each voice takes a new note (and so the next
// syllable) every 120 ms, the four staggered, so consonants and vowel onsets never stop.
void BM_VoiceStepSyllables(benchmark::State& state) {
    EnginePtr e(engine_create(kRate, kBlock), engine_destroy);
    engine_set_vocal_synth(e.get(), true);
    engine_set_vocal_mix(e.get(), 1.0f, 0.3f);
    engine_set_vocal_vocalize(e.get(), 0.6f);
    engine_set_resonator_polyphony(e.get(), 4);
    engine_set_voice_text(e.get(), "la ti ka so pe ru mi do");
    engine_rebuild_voices(e.get());
    std::vector<float> l(kBlock), r(kBlock);
    const float notes[] = {55.0f, 59.0f, 62.0f, 67.0f};
    constexpr int kBlocksPerNote = int(0.12 * kRate / kBlock / 4);
    std::int64_t block = 0;
    auto step = [&] {
        if (block % kBlocksPerNote == 0) {
            const int v = int(block / kBlocksPerNote % 4);
            engine_note_off(e.get(), notes[v]);
            engine_note_on(e.get(), notes[v], 100);
        }
        ++block;
    };
    for (int i = 0; i < 100; ++i) {
        step();
        engine_process(e.get(), nullptr, nullptr, nullptr, l.data(), r.data(), kBlock);
    }
    for (auto _ : state) {
        step();
        benchmark::DoNotOptimize(RenderVoices(*e, kBlock));
        benchmark::DoNotOptimize(e->voiceSum.data());
    }
    SetRtf(state);
}

void BM_EngineWithClockVoices(benchmark::State& state) {
    EnginePtr e = SingingEngine(0);
    const float pool[] = {55.0f, 57.0f, 59.0f, 62.0f, 64.0f, 67.0f, 69.0f, 71.0f};
    engine_set_auto_notes(e.get(), pool, 8);
    engine_set_auto_rate_seconds(e.get(), 0.15f);
    engine_set_auto_gate(e.get(), 1.0f);
    engine_reseed_auto(e.get(), 42);
    engine_set_auto_enabled(e.get(), true);
    std::vector<float> l(kBlock), r(kBlock);
    DisplayEvent events[64];
    for (auto _ : state) {
        engine_process(e.get(), nullptr, nullptr, nullptr, l.data(), r.data(), kBlock);
        engine_drain_events(e.get(), events, 64);
        benchmark::DoNotOptimize(l.data());
    }
    SetRtf(state);
}

} // namespace

BENCHMARK(BM_VoiceStep)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VoiceStepSyllables)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineWithClockVoices)->Unit(benchmark::kMicrosecond);
