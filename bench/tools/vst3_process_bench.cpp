// One host block through the instrument bundle, as a host calls it: plain, and with automation
// points every 100 samples (which the binding turns into sample-accurate slices).
#include "tools/qvhost/vst3_instance.h"
#include "tools/qvhost/vst3_module.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void ProcessBlock(benchmark::State& state) {
    const int frames = int(state.range(0));
    const bool automate = state.range(1) != 0;
    std::string error;
    auto module = qvhost::Vst3Module::Load(QV_INSTRUMENT_BUNDLE, error);
    auto plugin = module ? qvhost::Vst3Instance::Create(*module, module->AudioModuleClass(), error) : nullptr;
    // The steps run in order and stop at the first failure: no instance without a module, no start
    // without an instance. They share one error string, which becomes the skip message.
    if (!plugin || !plugin->Start(48000.0, frames, V3_SAMPLE_32, V3_REALTIME, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<float> left(static_cast<std::size_t>(frames));
    std::vector<float> right(static_cast<std::size_t>(frames));
    float* out[2] = {left.data(), right.data()};
    plugin->inputEvents.Add(qvhost::NoteOnEvent(0, 60, 1.0f));
    double value = 0.0;
    for (auto _ : state) {
        if (automate) {
            // With 512 frames t runs 0, 100 to 500, six points per parameter; with 4096 there are
            // 41. The value carries over from block to block, climbing by 0.01 and falling back to
            // 0.1 once past 0.9, so neighbouring points always differ.
            for (int t = 0; t < frames; t += 100) {
                value = value > 0.9 ? 0.1 : value + 0.01;
                plugin->inputChanges.Add(1, t, value);
                plugin->inputChanges.Add(3, t, 1.0 - value);
            }
        }
        plugin->Process(frames, nullptr, 0, reinterpret_cast<void**>(out), 2, nullptr);
        benchmark::DoNotOptimize(left.data());
    }
    // Counts frames, not blocks, so that rates for 512 and 4096 compare directly.
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(ProcessBlock)->Args({512, 0})->Args({512, 1})->Args({4096, 1});

} // namespace
