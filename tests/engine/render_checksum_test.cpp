// Bit-exact guards for the hot loops: fixed inputs and seeds rendered through the cloud's players, the
// modal bank and the whole engine with every stage audible, hashed over the sample bits. The hashes
// were taken from the plain implementations; an optimisation that changes one bit of output fails here.
// The polyphonic cases were taken again when the voices of a chord struck within a few sub-blocks
// stopped falling back on the note played before the chord.
#include "engine/engine.h"
#include "engine/engine_api.h"
#include "engine/reverb.h"
#include "engine/sources/granular_cloud.h"
#include "engine/sources/modal_resonator.h"
#include "engine/sources/resonator_core.h"
#include "engine/sources/shared_noise.h"
#include "tests/engine/engine_ptr.h"
#include "tests/support/resonator_core_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr double kRate = 48000.0;

struct Hash {
    std::uint64_t value = 1469598103934665603ull;
    void Add(const float* x, int n) {
        for (int i = 0; i < n; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, &x[i], sizeof bits);
            value = (value ^ bits) * 1099511628211ull;
        }
    }
};

// A chord of decaying partials with a little noise: enough to fill every tape bit.
std::vector<float> Source(int frames, std::uint32_t seed) {
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double t = double(i) / kRate;
        x[std::size_t(i)] = float(0.3 * std::sin(2.0 * M_PI * 220.0 * t) + 0.2 * std::sin(2.0 * M_PI * 331.0 * t) +
                                  0.05 * (double(seed) / 4294967296.0 - 0.5));
    }
    return x;
}

struct CloudCase {
    const char* name;
    int tapeMode;
    int playback;
    float pitch;
    float density;
    bool deterministic;
    std::uint64_t hash;
    float texture = 0.5f; // the grain window: smooth bells above 0.5, sharp slopes below
};

std::uint64_t RenderCloud(const CloudCase& c) {
    shared_noise::Reseed();
    auto cloud = std::make_unique<GranularCloud>();
    cloud->Prepare(kRate, 1.0);
    CloudControls controls;
    controls.lengthSeconds = 1.0f;
    controls.tapeMode = c.tapeMode;
    controls.playbackMode = c.playback;
    controls.density = c.density;
    controls.deterministic = c.deterministic;
    controls.size = 0.4f;
    controls.texture = c.texture;
    for (int h = 0; h < 3; ++h) {
        controls.heads[std::size_t(h)].enabled = true;
        controls.heads[std::size_t(h)].pitch = h == 1 ? c.pitch : 0.0f;
        controls.heads[std::size_t(h)].speedPercent = h == 2 ? 37.0f : 0.0f;
    }
    const int frames = 3 * int(kRate);
    const std::vector<float> left = Source(frames, 1);
    const std::vector<float> right = Source(frames, 2);
    std::vector<float> outL(static_cast<std::size_t>(frames)), outR(static_cast<std::size_t>(frames));
    constexpr int kBlock = 100; // not a multiple of the chunk
    for (int i = 0; i < frames; i += kBlock) {
        const int n = std::min(kBlock, frames - i);
        cloud->Process(controls, left.data() + i, right.data() + i, outL.data() + i, outR.data() + i, n);
    }
    Hash h;
    h.Add(outL.data(), frames);
    h.Add(outR.data(), frames);
    return h.value;
}

std::uint64_t RenderModal(int polyphony, bool movePitch, bool movePosition) {
    ResonatorCoreRig rig(0, polyphony, 0.6f);
    PerformanceState& performance = rig.performance;
    PatchValues& patch = rig.patch;
    constexpr int kBlock = ResonatorCore::kMaxBlock;
    float in[kBlock] = {};
    float out[kBlock];
    float aux[kBlock];
    Hash h;
    for (int b = 0; b < 2000; ++b) {
        performance.strum = b % 200 < polyphony;
        performance.note = 48.0f + 7.0f * float(b % 200) + (movePitch ? 2.0f * std::sin(float(b) * 0.05f) : 0.0f);
        if (movePosition) {
            patch.position = 0.5f + 0.45f * std::sin(float(b) * 0.03f);
        }
        rig.core->Process(performance, patch, in, out, aux, kBlock, nullptr);
        h.Add(out, kBlock);
        h.Add(aux, kBlock);
    }
    return h.value;
}

// Every stage heard: texture mix 1, bloom 0.5, reverb 0.5, delay 0.3, polyphony 4, held chords.
std::uint64_t RenderFullEngine(int model, float& peak) {
    shared_noise::Reseed();
    EnginePtr e(engine_create(kRate, 64));
    engine_set_resonator_model(e.get(), model);
    engine_set_resonator_polyphony(e.get(), 4);
    engine_set_texture_mix(e.get(), 1.0f);
    engine_set_bloom(e.get(), 0.5f);
    engine_set_reverb_mix(e.get(), 0.5f);
    engine_set_delay_mix(e.get(), 0.3f);
    std::vector<float> l(64), r(64);
    Hash h;
    const float chord[] = {0.0f, 4.0f, 7.0f, 11.0f};
    for (int b = 0; b < 3000; ++b) {
        if (b % 250 == 0) {
            for (float c : chord) {
                engine_note_on(e.get(), 48.0f + float(b / 250 % 5) + c, 100);
            }
        } else if (b % 250 == 200) {
            for (float c : chord) {
                engine_note_off(e.get(), 48.0f + float(b / 250 % 5) + c);
            }
        }
        engine_process(e.get(), nullptr, nullptr, nullptr, l.data(), r.data(), 64);
        h.Add(l.data(), 64);
        h.Add(r.data(), 64);
        for (int i = 0; i < 64; ++i) {
            peak = std::max(peak, std::fabs(l[std::size_t(i)]));
        }
    }
    return h.value;
}

// A burst into the reverb, a long silence in which the tail dies, a stretch with the mix at 0 and
// signal at the input, and the mix back up: the reverb rests in between and must wake where it was.
std::uint64_t RenderReverb(double rate, bool freezeInTheSilence, int& restingBlocks) {
    auto reverb = std::make_unique<Reverb>();
    reverb->Prepare(rate);
    ReverbSettings settings;
    settings.mix = 0.5f;
    settings.size = 0.6f;
    const int second = int(rate);
    const int frames = 16 * second;
    std::vector<float> left = Source(frames, 3);
    std::vector<float> right = Source(frames, 4);
    for (int i = second / 2; i < 10 * second; ++i) {
        left[std::size_t(i)] = right[std::size_t(i)] = 0.0f;
    }
    constexpr int kBlock = 300; // crosses the core's chunks
    Hash h;
    restingBlocks = 0;
    for (int i = 0; i < frames; i += kBlock) {
        const int n = std::min(kBlock, frames - i);
        settings.mix = i < 10 * second || i >= 13 * second ? 0.5f : 0.0f;
        settings.freeze = freezeInTheSilence && i > 3 * second && i < 9 * second;
        reverb->Process(settings, left.data() + i, right.data() + i, n);
        restingBlocks += reverb->Resting() ? 1 : 0;
        h.Add(left.data() + i, n);
        h.Add(right.data() + i, n);
    }
    return h.value;
}

} // namespace

TEST(RenderChecksum, ReverbWakesFromRestExactlyWhereItWouldHaveBeen) {
    const struct {
        double rate;
        bool freeze;
        std::uint64_t hash;
    } cases[] = {{48000.0, false, 0xf9af9516f458515dull},
                 {48000.0, true, 0xcd8a048ed04d427aull},
                 {96000.0, false, 0x2140afeb43c95db2ull},
                 {44100.0, false, 0xad659eb209cc8feaull}};
    for (const auto& c : cases) {
        int resting = 0;
        const std::uint64_t h = RenderReverb(c.rate, c.freeze, resting);
        std::printf("reverb %.0f freeze %d: 0x%016llxull, resting %d\n", c.rate, c.freeze, (unsigned long long)h,
                    resting);
        EXPECT_EQ(h, c.hash) << c.rate;
        EXPECT_GT(resting, 0) << c.rate;
    }
}

TEST(RenderChecksum, CloudPlayersRenderTheirReferenceOutput) {
    const CloudCase cases[] = {
        {"grains 16-bit stereo, unity pitch", 0, 0, 0.0f, 0.7f, false, 0x6186234dda0addb9ull},
        {"grains 16-bit stereo, pitched", 0, 0, 7.0f, 0.9f, false, 0x19cd2942f7f42860ull},
        {"grains regular seeding", 0, 0, -5.0f, 0.8f, true, 0x8adb2a296d8aa790ull},
        {"grains 8-bit stereo", 1, 0, 0.0f, 0.7f, false, 0x30fae5c9fc8dae49ull},
        {"grains 16-bit mono", 2, 0, 12.0f, 0.7f, false, 0xd8202c8e76f8c1c5ull},
        {"grains 8-bit mono", 3, 0, 0.0f, 0.95f, false, 0xbffd33df62fb05abull},
        {"loop", 0, 1, 3.0f, 0.6f, false, 0xf3bd232eb04a9a9full},
        {"stretch", 0, 2, 0.0f, 0.6f, false, 0xbcad291dd023a77dull},
        {"grains with smooth windows", 0, 0, 0.0f, 0.8f, false, 0x8a6d2704cfac0631ull, 0.85f},
        {"grains with sharp windows", 0, 0, 4.0f, 0.8f, false, 0x5ce3a2987bc0f5efull, 0.15f},
    };
    // The grain windows in every lane width the processor runs (0: the widest, picked at load).
    for (const int lanes : {0, 4, 8}) {
        GrainPlayer::ForceLanes(lanes);
        for (const CloudCase& c : cases) {
            const std::uint64_t h = RenderCloud(c);
            std::printf("cloud %s, lanes %d: 0x%016llxull\n", c.name, lanes, (unsigned long long)h);
            EXPECT_EQ(h, c.hash) << c.name << ", lanes " << lanes;
        }
    }
    GrainPlayer::ForceLanes(0);
}

// The kernels sum each sample's modes in groups (slots of four vectors, folded, then four samples
// transposed at once), in another order than the plain loop, which the reference kernel keeps: it
// still renders the hashes taken from the plain code; the kernels' hashes were taken when the order
// changed (the difference stays below -100 dB, see modal_resonator_test.cpp).
TEST(RenderChecksum, ModalBankRendersItsReferenceOutput) {
    struct Case {
        int polyphony;
        bool movePitch;
        bool movePosition;
        std::uint64_t plain; // the reference kernel
        std::uint64_t hash;  // every other kernel
    };
    const Case cases[] = {
        {1, false, false, 0x14106272cf2ad820ull, 0x1e0d15763496592full},
        {1, true, false, 0x8c531335e56b01fdull, 0xa8ace35ab8845df3ull},
        {1, false, true, 0xdbfb9abe99adf445ull, 0x231fa184e9cd715cull},
        {2, true, true, 0xc7f7300db3822429ull, 0x5ed98fc06c2cb88bull},
        {4, true, true, 0xaf2752fdb94844d5ull, 0x56865f50c23cb9e9ull},
    };
    using Kernel = ModalResonator::Kernel;
    for (const Kernel kernel :
         {Kernel::kBest, Kernel::kBaseline, Kernel::kAvx2, Kernel::kAvx512, Kernel::kReference}) {
        if (!ModalResonator::KernelAvailable(kernel)) {
            continue;
        }
        ModalResonator::ForceKernel(kernel);
        for (const Case& c : cases) {
            const std::uint64_t h = RenderModal(c.polyphony, c.movePitch, c.movePosition);
            std::printf("modal %d %d %d kernel %d: 0x%016llxull\n", c.polyphony, c.movePitch, c.movePosition,
                        int(kernel), (unsigned long long)h);
            EXPECT_EQ(h, kernel == Kernel::kReference ? c.plain : c.hash)
                << c.polyphony << " " << c.movePitch << " " << c.movePosition << " kernel " << int(kernel);
        }
    }
    ModalResonator::ForceKernel(Kernel::kBest);
}

// The modal model's hash was taken again when the modal bank's sum order changed (see above).
TEST(RenderChecksum, EngineWithEveryStageHeardRendersItsReferenceOutput) {
    const struct {
        int model;
        std::uint64_t hash;
    } cases[] = {{0, 0xe161b3eb897f7888ull}, {2, 0x316dd972e3666ed6ull}, {1, 0x3155848d7c912c21ull}};
    for (const auto& c : cases) {
        float peak = 0.0f;
        const std::uint64_t h = RenderFullEngine(c.model, peak);
        EXPECT_GT(peak, 0.05f) << c.model;
        std::printf("engine model %d: 0x%016llxull\n", c.model, (unsigned long long)h);
        EXPECT_EQ(h, c.hash) << c.model;
    }
}
