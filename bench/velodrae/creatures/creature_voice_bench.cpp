// Cost of the creature voices as the render loop runs them: 128-sample sub-blocks at 48 kHz while a
// gesture plays, and the syrinx oscillator alone.
#include <benchmark/benchmark.h>

#include <vector>

#include "creatures/creature_catalogue.h"
#include "creatures/creature_voice.h"
#include "sources/syrinx_source.h"

namespace {

constexpr double kOutputRate = 48000.0;
constexpr int kSubBlock = 128;

void BM_CreatureVoice(benchmark::State& state) {
    const velodrae::CreatureSpec& spec = velodrae::creature_catalogue()[std::size_t(state.range(0))];
    velodrae::CreatureVoice voice(spec, kOutputRate);
    std::vector<float> out(kSubBlock);
    voice.SetSustain(0.5);
    int gesture = 0;
    for (auto _ : state) {
        if (!voice.Playing()) {
            voice.StartGesture(gesture, 1.0, 1.0);
            gesture = (gesture + 1) % int(spec.gestures.size());
        }
        voice.Render(out.data(), kSubBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(spec.id);
    state.SetItemsProcessed(state.iterations() * kSubBlock);
    // Real-time share of one voice: seconds of work per second of output.
    state.counters["rt_load"] = benchmark::Counter(double(state.iterations()) * kSubBlock / kOutputRate,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CreatureVoice)->DenseRange(0, 3);

void BM_SyrinxStep(benchmark::State& state) {
    velodrae::SyrinxSource source(velodrae::shared_syrinx_table(), 4 * kOutputRate, 0.2, 0.0);
    source.pitch = double(state.range(0));
    double sum = 0.0;
    for (auto _ : state) {
        sum += source.Step();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SyrinxStep)->Arg(1200)->Arg(3000)->Arg(9000);

} // namespace
