// Cost of the resonator core. "mode_sample" is the time per mode and sample of the modal bank (modes x
// voices x samples); "rtf" is seconds of audio rendered per second of wall time at 48 kHz. The tail
// cases time a lightly damped note after 10 s or 60 s of decay, with denormals left enabled, to show that
// decaying states never fall onto the slow path (and that a bank that has rung out costs almost nothing).
#include "engine/sources/modal_resonator.h"
#include "engine/sources/resonator_core.h"
#include "engine/sources/shared_noise.h"
#include "tests/support/resonator_core_rig.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kBlock = ResonatorCore::kMaxBlock;
constexpr double kRate = 48000.0;

struct Rig : ResonatorCoreRig {
    float in[kBlock] = {};
    float out[kBlock] = {};
    float aux[kBlock] = {};

    Rig(int model, int polyphony, float damping) : ResonatorCoreRig(model, polyphony, damping) {
        shared_noise::Reseed();
        performance.note = 48.0f;
        // Strike every voice once.
        for (int v = 0; v < polyphony; ++v) {
            performance.strum = true;
            performance.note = 48.0f + 7.0f * float(v);
            Render();
        }
        performance.strum = false;
    }
    void Render() { core->Process(performance, patch, in, out, aux, kBlock, nullptr); }
    int ModeCount() const {
        int modes = 0;
        for (int v = 0; v < core->Polyphony(); ++v) {
            modes += core->ModalModes(v);
        }
        return modes;
    }
};

void Report(benchmark::State& state, const Rig& rig) {
    const double samples = double(state.iterations()) * kBlock;
    state.counters["rtf"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
    if (rig.core->Model() == 0) {
        state.counters["mode_sample"] = benchmark::Counter(
            samples * rig.ModeCount(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["modes"] = rig.ModeCount();
    }
}

// args: model, polyphony, seconds of decay before timing
void BM_ResonatorCore(benchmark::State& state) {
    const int model = int(state.range(0));
    const int polyphony = int(state.range(1));
    const int decaySeconds = int(state.range(2));
    // Light damping in the tail cases: the upper modes fall towards the denormal range within seconds.
    Rig rig(model, polyphony, decaySeconds > 0 ? 0.0f : 0.6f);
    for (int i = 0; i < decaySeconds * int(kRate) / kBlock; ++i) {
        rig.Render();
    }
    for (auto _ : state) {
        rig.Render();
        benchmark::DoNotOptimize(rig.out);
        benchmark::ClobberMemory();
    }
    Report(state, rig);
    static const char* kNames[] = {"Modal", "Sympathetic",    "String",
                                   "FM",    "Symp Quantized", "String + Reverb"};
    state.SetLabel(std::string(kNames[model]) + (decaySeconds > 0 ? ", decayed tail" : ", ringing"));
}

BENCHMARK(BM_ResonatorCore)
    ->ArgNames({"model", "poly", "decay_s"})
    ->Args({0, 1, 0})
    ->Args({0, 2, 0})
    ->Args({0, 4, 0})
    ->Args({0, 1, 10})
    ->Args({0, 4, 10})
    ->Args({0, 4, 60})
    ->Args({1, 1, 0})
    ->Args({2, 4, 0})
    ->Args({2, 1, 20})
    ->Args({3, 4, 0})
    ->Args({4, 2, 0})
    ->Args({5, 1, 0})
    ->Args({5, 1, 20});

// The modal bank at full resolution with its settings moving every block, as an LFO or automation
// moves them. args: polyphony, what moves (0 nothing, 1 pitch, 2 position), re-articulating (1: every
// voice takes a new note in turn, one strike every 8 blocks), kernel (0 the best the processor has, 1
// baseline SSE2, 2 AVX2).
void BM_ModalMoving(benchmark::State& state) {
    const int polyphony = int(state.range(0));
    const int moving = int(state.range(1));
    const bool rearticulate = state.range(2) != 0;
    const auto kernel = ModalResonator::Kernel(state.range(3));
    if (!ModalResonator::KernelAvailable(kernel)) {
        state.SkipWithError("the processor lacks this kernel");
        return;
    }
    ModalResonator::ForceKernel(kernel);
    Rig rig(0, polyphony, 0.6f);
    // A steady noise excitation keeps every mode ringing, so the bank never rests while timed.
    std::uint32_t seed = 1;
    for (float& x : rig.in) {
        seed = seed * 1664525u + 1013904223u;
        x = 0.1f * (float(seed) * 2.3283064e-10f - 0.5f);
    }
    std::int64_t block = 0;
    for (auto _ : state) {
        const float wobble = float(block % 200) * 0.005f;
        if (moving == 1) {
            rig.performance.note = 48.0f + wobble;
        } else if (moving == 2) {
            rig.patch.position = 0.2f + wobble;
        }
        rig.performance.strum = rearticulate && block % 8 == 0;
        if (rig.performance.strum) {
            rig.performance.note = 48.0f + float(block / 8 % 12);
        }
        rig.Render();
        benchmark::DoNotOptimize(rig.out);
        benchmark::ClobberMemory();
        ++block;
    }
    Report(state, rig);
    ModalResonator::ForceKernel(ModalResonator::Kernel::kBest);
    static const char* kMoving[] = {"steady", "pitch moving", "position moving"};
    static const char* kKernels[] = {"", ", SSE2 kernel", ", AVX2 kernel", ", AVX-512 kernel"};
    state.SetLabel(std::string(kMoving[moving]) + (rearticulate ? ", re-articulating" : "") +
                   kKernels[int(kernel)]);
}

BENCHMARK(BM_ModalMoving)
    ->ArgNames({"poly", "moving", "rearticulate", "kernel"})
    ->Args({1, 0, 0, 0})
    ->Args({1, 0, 0, 1})
    ->Args({1, 0, 0, 2})
    ->Args({1, 1, 0, 0})
    ->Args({1, 2, 0, 0})
    ->Args({4, 0, 1, 0})
    ->Args({4, 1, 1, 0})
    ->Args({4, 2, 1, 0});

} // namespace
