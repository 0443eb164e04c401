// UI-thread costs of the patch: a preset load and save, a full push into the engine, and the pitch
// context with a Scala tuning (built on every pitch-key change).

#include "content/mod_slot.h"
#include "content/patch.h"
#include "tests/content/fake_engine.h"

#include <benchmark/benchmark.h>

#include <string>

static void BM_PatchLoadAndSave(benchmark::State& state) {
    const std::string text = Patch().ToJsonText();
    for (auto _ : state) {
        Patch patch;
        benchmark::DoNotOptimize(patch.LoadJsonText(text));
        benchmark::DoNotOptimize(patch.ToJsonText());
    }
}
BENCHMARK(BM_PatchLoadAndSave);

static void BM_ApplyToEngine(benchmark::State& state) {
    const Patch patch;
    for (auto _ : state) {
        Engine engine;
        benchmark::DoNotOptimize(patch.ApplyToEngine(&engine, 120.0));
    }
}
BENCHMARK(BM_ApplyToEngine);

static void BM_PitchContextWithScala(benchmark::State& state) {
    Patch patch;
    patch.LoadJsonText(R"({"hasHostTuningState": true, "tuningBankName": "Bohlen-Pierce"})");
    for (auto _ : state) {
        benchmark::DoNotOptimize(patch.BuildPitchContext(2));
    }
}
BENCHMARK(BM_PitchContextWithScala);

static void BM_ParseModSlots(benchmark::State& state) {
    const std::string text = Patch().ToJsonText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ParseModSlots(text));
    }
}
BENCHMARK(BM_ParseModSlots);
