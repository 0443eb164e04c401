// Real-time factor of the granular cloud in each playback mode: seconds of audio rendered per second of
// wall time ("rtf" counter), at 48 kHz in host blocks of 512 frames with all three heads playing.
#include "engine/sources/granular_cloud.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

void BM_Cloud(benchmark::State& state) {
    const int mode = int(state.range(0));
    const int tape = int(state.range(1));
    auto cloud = std::make_unique<GranularCloud>();
    cloud->Prepare(kRate, 6.0);
    CloudControls controls;
    controls.playbackMode = mode;
    controls.tapeMode = tape;
    controls.feedback = 0.3f;
    for (auto& head : controls.heads) {
        head.enabled = true;
    }
    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    double t = 0.0;
    auto fill = [&] {
        for (int i = 0; i < kBlock; ++i, t += 1.0 / kRate) {
            inL[std::size_t(i)] = 0.3f * float(std::sin(2.0 * std::numbers::pi * 220.0 * t));
            inR[std::size_t(i)] = 0.3f * float(std::sin(2.0 * std::numbers::pi * 330.0 * t));
        }
    };
    // Fill the tape and let the mode switch settle before timing.
    for (int i = 0; i < 200; ++i) {
        fill();
        cloud->Process(controls, inL.data(), inR.data(), outL.data(), outR.data(), kBlock);
    }
    for (auto _ : state) {
        cloud->Process(controls, inL.data(), inR.data(), outL.data(), outR.data(), kBlock);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    }
    state.counters["rtf"] =
        benchmark::Counter(double(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
    state.SetLabel(std::string(CloudPlaybackLabel(mode)) + (tape == 0 ? " 16-bit stereo" : " 8-bit stereo"));
}

} // namespace

BENCHMARK(BM_Cloud)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMicrosecond);
