#include "engine/sources/plucker.h"
#include "engine/sources/shared_noise.h"

#include "tests/support/bit_compare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kPluckers = Plucker::kMaxLanes;
constexpr int kMaxBlock = 24;

struct PluckerSet {
    Plucker pluckers[kPluckers];
    std::uint32_t noiseState = shared_noise::kInitialState;
    std::vector<float> out[kPluckers];
};

// One block the way the resonator takes it: each plucker draws its burst's noise in turn, then all
// render, in lanes or one by one.
void RenderBlock(PluckerSet& set, bool together, int count, int n) {
    float white[kPluckers][kMaxBlock];
    float out[kPluckers][kMaxBlock];
    shared_noise::Store(set.noiseState);
    for (int i = 0; i < count; ++i) {
        NoiseStream noise;
        set.pluckers[i].DrawNoise(noise, white[i], n);
    }
    set.noiseState = shared_noise::Load();
    if (together) {
        Plucker* pluckers[kPluckers];
        const float* whites[kPluckers];
        float* outs[kPluckers];
        for (int i = 0; i < count; ++i) {
            pluckers[i] = &set.pluckers[i];
            whites[i] = white[i];
            outs[i] = out[i];
        }
        Plucker::RenderTogether(pluckers, count, whites, outs, n);
    } else {
        for (int i = 0; i < count; ++i) {
            set.pluckers[i].Render(white[i], out[i], n);
        }
    }
    for (int i = 0; i < count; ++i) {
        set.out[i].insert(set.out[i].end(), out[i], out[i] + n);
    }
}

} // namespace

// Pluckers in lanes give the bits of each rendered alone: bursts longer and shorter than a block,
// retriggers while ringing, bursts of a few samples through short combs, odd block lengths, and rings that die out so
// some lanes fall silent while others play.
TEST(Plucker, TogetherRendersTheBitsOfOneByOne) {
    const struct {
        int count;
        float frequency; // of plucker 0; the others a fifth apart
        float position;
    } cases[] = {{4, 0.004f, 0.3f}, {4, 0.02f, 0.9f}, {3, 0.1f, 0.5f}, {2, 0.001f, 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " frequency " << c.frequency);
        PluckerSet sets[2];
        for (PluckerSet& set : sets) {
            for (Plucker& p : set.pluckers) {
                p.Init();
            }
        }
        const int lengths[] = {24, 7, 24, 1, 13, 24};
        for (int b = 0; b < 900; ++b) {
            const int n = lengths[b % 6];
            for (int i = 0; i < c.count; ++i) {
                // Plucker i strikes at its own times: some ring while others are silent.
                if (b % (97 + 61 * i) == 3 * i) {
                    const float frequency = c.frequency * (1.0f + 0.5f * float(i));
                    for (PluckerSet& set : sets) {
                        set.pluckers[i].Trigger(frequency, 0.05f + 0.1f * float(i), c.position);
                    }
                }
            }
            RenderBlock(sets[0], true, c.count, n);
            RenderBlock(sets[1], false, c.count, n);
        }
        EXPECT_EQ(sets[0].noiseState, sets[1].noiseState);
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(DifferingSamples(sets[0].out[i], sets[1].out[i]), 0) << "plucker " << i;
            float peak = 0.0f;
            for (const float x : sets[1].out[i]) {
                peak = std::max(peak, std::fabs(x));
            }
            EXPECT_GT(peak, 0.0f) << "plucker " << i;
        }
    }
}
