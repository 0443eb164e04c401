/*
 * Times the block cutter twice: with a callback that only copies samples, and with the wrapper and
 * the real plug-in behind it. In both, the cutter is prepared once for the buffer size and then
 * run on the same buffers, so the difference between the two is roughly what the instrument costs.
 */
#include "app/block_cutter.h"
#include "app/standalone_wrapper.h"
#include "plugin/quorvel.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

// What the standalone's audio callback costs on top of the plug-in: cutting device buffers into
// 64-frame blocks, in place and through the carry-over.
namespace {

void CutterOnly(benchmark::State& state) {
    const auto frames = std::uint32_t(state.range(0));
    BlockCutter cutter;
    cutter.Prepare(2, 2, 2, 2, frames);
    std::vector<double> in(2 * frames, 0.25), out(2 * frames);
    for (auto _ : state) {
        cutter.Run(in.data(), out.data(), frames, [](double** ins, double** outs, int n) {
            for (int c = 0; c < 2; ++c) {
                for (int i = 0; i < n; ++i) {
                    outs[c][i] = ins[c][i];
                }
            }
        });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
}
// 64 and 256 frames divide evenly into blocks; 100 leaves 36 frames over and 1000 leaves 40, which
// takes the carry-over path.
BENCHMARK(CutterOnly)->Arg(64)->Arg(100)->Arg(256)->Arg(1000);

// One device buffer through the whole instrument (silence in, an idle patch).
void CallbackThroughInstrument(benchmark::State& state) {
    const auto frames = std::uint32_t(state.range(0));
    qvf::InstanceInfo info;
    info.api = qvf::HostApi::Standalone;
    info.sampleRate = 48000.0;
    info.blockSize = BlockCutter::kBlock;
    // Declared before the wrapper, which keeps only a reference to it, so the plug-in is destroyed
    // last.
    std::unique_ptr<Quorvel> plugin(CreatePluginInstance(Edition::Standalone, info));
    plugin->Reset();
    StandaloneWrapper wrapper(*plugin);
    BlockCutter cutter;
    cutter.Prepare(2, 2, 2, 2, frames);
    std::vector<double> in(2 * frames, 0.0), out(2 * frames);
    for (auto _ : state) {
        cutter.Run(in.data(), out.data(), frames,
                   [&](double** ins, double** outs, int n) { wrapper.Process(ins, outs, n); });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
    // Seconds of audio per second of running: 256 frames last 5.33 ms, so a callback taking 53.3
    // microseconds reads as 100.
    state.counters["realtime_x"] = benchmark::Counter(double(frames) / 48000.0 * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(CallbackThroughInstrument)->Arg(256)->Arg(100)->Unit(benchmark::kMicrosecond);

} // namespace
