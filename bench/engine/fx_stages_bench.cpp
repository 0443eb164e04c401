/*
 * Times the effect stages one by one and then as a chain, working in place on a stereo block.
 * Stages that need a sample rate are prepared outside the timed loop and keep their state from
 * block to block. The block is restored from a stored source before each pass, because the stage
 * has overwritten it with its output. That copy is part of the measured time.
 */
#include "engine/delay.h"
#include "engine/output_stage.h"
#include "engine/reverb.h"
#include "engine/tame_stage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

// Cost of each effect stage on one 512-frame stereo block; the items processed are frames, so the
// reported rate divided by the sample rate is the real-time factor.
namespace {

constexpr int kBlock = 512;

struct StereoBlock {
    std::vector<float> left, right;
    std::vector<float> sourceLeft, sourceRight;

    StereoBlock() : left(kBlock), right(kBlock), sourceLeft(kBlock), sourceRight(kBlock) {
        // The fixed seed gives the same noise in every run, which keeps results comparable.
        std::mt19937 random(1);
        std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
        for (int i = 0; i < kBlock; ++i) {
            // One cycle takes about 40 samples, or 1200 Hz at 48 kHz. With the noise added, the
            // peak stays within 0.8. Both channels share the tone but draw their own noise, so
            // they are not identical.
            const float tone = 0.5f * std::sin(float(i) * 0.157f);
            sourceLeft[std::size_t(i)] = tone + noise(random);
            sourceRight[std::size_t(i)] = tone + noise(random);
        }
    }
    // Fresh input each block, so recursive stages never settle into silence.
    void Refill() {
        // The sizes match, so the assignment copies into the existing storage and the timed loop
        // allocates nothing.
        left = sourceLeft;
        right = sourceRight;
    }
};

void BM_TameStage(benchmark::State& state) {
    auto stage = std::make_unique<TameStage>();
    stage->Prepare(48000.0);
    stage->flags.store(std::uint32_t(state.range(0)));
    StereoBlock block;
    for (auto _ : state) {
        block.Refill();
        stage->Process(block.left.data(), block.right.data(), kBlock);
        benchmark::DoNotOptimize(block.left.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
// Neither bit set, each bit alone, then both, so the cost of each part can be read off against the
// first run.
BENCHMARK(BM_TameStage)
    ->Arg(0)
    ->Arg(int(TameStage::kMultibandBit))
    ->Arg(int(TameStage::kSpectralBit))
    ->Arg(int(TameStage::kMultibandBit | TameStage::kSpectralBit));

void BM_Delay(benchmark::State& state) {
    Delay delay;
    delay.Prepare(48000.0);
    DelaySettings settings;
    settings.mix = 0.5f;
    settings.feedback = 0.8f;
    settings.tone = -0.3f;
    settings.timeChangeMode = int(state.range(0));
    StereoBlock block;
    int blocks = 0;
    for (auto _ : state) {
        // Move the time every few blocks so glide and crossfade do their work.
        settings.timeKnob = (++blocks / 8) % 2 ? 0.4f : 0.6f;
        block.Refill();
        // Settings are handed over before each Process call, so a moved time applies to the block
        // that follows.
        delay.TakeOver(settings, 120.0f);
        delay.Process(block.left.data(), block.right.data(), kBlock);
        benchmark::DoNotOptimize(block.left.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Delay)->Arg(0)->Arg(1);

void BM_Reverb(benchmark::State& state) {
    auto reverb = std::make_unique<Reverb>();
    // The block stays at 512 frames, which is 10.7 ms of audio at 48 kHz but only 5.3 ms at 96
    // kHz. Divide the reported rate by the matching sample rate when comparing the two.
    reverb->Prepare(double(state.range(0)));
    ReverbSettings settings;
    settings.mix = 0.5f;
    StereoBlock block;
    for (auto _ : state) {
        block.Refill();
        reverb->Process(settings, block.left.data(), block.right.data(), kBlock);
        benchmark::DoNotOptimize(block.left.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Reverb)->Arg(48000)->Arg(96000);

void BM_OutputStage(benchmark::State& state) {
    StereoBlock block;
    for (auto _ : state) {
        block.Refill();
        // A free function with no object to prepare, so no sample rate appears here.
        output_stage::Process(block.left.data(), block.right.data(), kBlock);
        benchmark::DoNotOptimize(block.left.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_OutputStage);

// The chain of effect stages on loud input (0) against silence half a minute after a loud burst (1),
// without flush-to-zero: recursive states left in the denormal range would make the silent case slower.
void BM_StagesAfterBurst(benchmark::State& state) {
    constexpr double kRate = 48000.0;
    const bool silent = state.range(0) != 0;
    auto tame = std::make_unique<TameStage>();
    auto delay = std::make_unique<Delay>();
    auto reverb = std::make_unique<Reverb>();
    tame->Prepare(kRate);
    tame->flags.store(TameStage::kMultibandBit | TameStage::kSpectralBit);
    delay->Prepare(kRate);
    reverb->Prepare(kRate);
    DelaySettings delaySettings;
    delaySettings.mix = 0.5f;
    delaySettings.feedback = 1.25f;
    delaySettings.tone = -0.5f;
    ReverbSettings reverbSettings;
    reverbSettings.mix = 1.0f;
    reverbSettings.size = 1.0f;
    StereoBlock block;
    auto run = [&](bool loud) {
        if (loud) {
            block.Refill();
        } else {
            // Zeros are written again for each block: the stages work in place, so the tail they
            // left in the buffer would otherwise become their next input.
            std::fill(block.left.begin(), block.left.end(), 0.0f);
            std::fill(block.right.begin(), block.right.end(), 0.0f);
        }
        tame->Process(block.left.data(), block.right.data(), kBlock);
        delay->TakeOver(delaySettings, 120.0f);
        delay->Process(block.left.data(), block.right.data(), kBlock);
        reverb->Process(reverbSettings, block.left.data(), block.right.data(), kBlock);
        output_stage::Process(block.left.data(), block.right.data(), kBlock);
    };
    // Integer division gives 93 blocks, or 47616 frames, slightly less than a second. The silent
    // lead-in is therefore 2790 blocks, about 29.8 seconds.
    const int blocksPerSecond = int(kRate) / kBlock;
    for (int i = 0; i < blocksPerSecond; ++i) {
        run(true);
    }
    // With loud input the condition is false from the start and the lead-in is skipped.
    for (int i = 0; silent && i < 30 * blocksPerSecond; ++i) {
        run(false);
    }
    for (auto _ : state) {
        // Carries on with the stage states left by the warm-up; preparing the stages again here
        // would lose the decayed tails this case measures.
        run(!silent);
        benchmark::DoNotOptimize(block.left.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.SetLabel(silent ? "silence after a burst" : "loud input");
}
BENCHMARK(BM_StagesAfterBurst)->Arg(0)->Arg(1);

} // namespace
