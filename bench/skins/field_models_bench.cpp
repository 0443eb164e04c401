// The CPU halves of the field skins' frames: frost growth and its deposit mesh with a note's crystal
// a frame, a koi pond step, and the tidepool's impulses and neighbour binning of 20,000 droplets.
// The GPU passes are timed through `qvskin bench`.
#include "skins/simulations/frost_renderer.h"
#include "skins/simulations/koi_simulation.h"
#include "skins/simulations/tidepool_renderer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_FrostGrowAndMesh(benchmark::State& state) {
    FrostCrystals crystals;
    std::vector<FrostSegment> segments;
    std::vector<FrostVertex> vertices;
    for (int i = 0; i < 300; ++i) { // five seconds of growth first
        crystals.SeedCrystal(1, 0.1f + 0.8f * crystals.Random(), 0.1f + 0.8f * crystals.Random());
        crystals.Grow(1 / 60.0f, 1, segments);
    }
    for (auto _ : state) {
        crystals.SeedCrystal(1, 0.1f + 0.8f * crystals.Random(), 0.1f + 0.8f * crystals.Random());
        crystals.Grow(1 / 60.0f, 1, segments);
        BuildFrostDepositMesh(segments, 2048, 1216, vertices);
        benchmark::DoNotOptimize(vertices.data());
    }
    state.counters["branches"] = double(crystals.Branches().size());
}
BENCHMARK(BM_FrostGrowAndMesh)->Unit(benchmark::kMicrosecond);

void BM_KoiStep(benchmark::State& state) {
    KoiPond pond;
    PlaceKoi(pond);
    VisualFrameInput input;
    input.Reset();
    FrameContext frame;
    frame.delta = 1 / 60.0f;
    for (auto _ : state) {
        frame.elapsed += frame.delta;
        StepKoi(pond, input, frame);
        benchmark::DoNotOptimize(pond.fish[0].spine.data());
    }
}
BENCHMARK(BM_KoiStep)->Unit(benchmark::kMicrosecond);

void BM_TidepoolImpulsesAndBinning(benchmark::State& state) {
    const int n = 20000;
    std::vector<float> positions(2 * n);
    for (int i = 0; i < 2 * n; ++i)
        positions[std::size_t(i)] = float((i * 7919) % 10007) / 10007.0f;
    FrameContext frame;
    frame.particles.resize(96);
    for (FrameParticle& g : frame.particles)
        g.amplitude = 0.5f;
    TidepoolOnsetState onsets;
    std::array<float, kTidepoolImpulses * 4> impulses{};
    std::vector<int> counts;
    std::vector<float> grid;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BuildTidepoolImpulses(frame, onsets, impulses));
        BinTidepoolDroplets(positions.data(), n, counts, grid);
        benchmark::DoNotOptimize(grid.data());
    }
}
BENCHMARK(BM_TidepoolImpulsesAndBinning)->Unit(benchmark::kMicrosecond);

} // namespace
