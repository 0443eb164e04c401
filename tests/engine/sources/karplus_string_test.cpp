#include "engine/sources/karplus_string.h"
#include "engine/sources/shared_noise.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

namespace {

constexpr int kBlock = 24;
constexpr int kStrings = KarplusString::kMaxLanes;

// One set of strings with its own place in the shared noise sequence.
struct StringSet {
    KarplusString strings[kStrings];
    std::uint32_t noiseState = shared_noise::kInitialState;
    float out[kStrings][kBlock];
    float aux[kStrings][kBlock];
};

enum class Way { kTogether, kOneByOne, kNeverResting, kSampleBySample };

// Renders one block the way the resonator does: each string draws its noise in turn, then all render.
void RenderBlock(StringSet& set, Way way, int count, const float (*in)[kBlock], int n) {
    float white[kStrings][kBlock];
    shared_noise::Store(set.noiseState);
    for (int i = 0; i < count; ++i) {
        NoiseStream noise;
        set.strings[i].DrawNoise(noise, white[i], n);
    }
    set.noiseState = shared_noise::Load();
    std::memset(set.out, 0, sizeof set.out);
    std::memset(set.aux, 0, sizeof set.aux);
    if (way == Way::kTogether) {
        KarplusString* strings[kStrings];
        const float* ins[kStrings];
        float* outs[kStrings];
        float* auxes[kStrings];
        const float* whites[kStrings];
        for (int i = 0; i < count; ++i) {
            strings[i] = &set.strings[i];
            ins[i] = in[i];
            outs[i] = set.out[i];
            auxes[i] = set.aux[i];
            whites[i] = white[i];
        }
        KarplusString::RenderTogether(strings, count, ins, outs, auxes, whites, n);
    } else {
        KarplusString::ForceSampleBySample(way == Way::kSampleBySample);
        for (int i = 0; i < count; ++i) {
            set.strings[i].Render(in[i], set.out[i], set.aux[i], white[i], n);
        }
        KarplusString::ForceSampleBySample(false);
    }
}

// Strings rendered together in lanes, one by one (in groups of four samples), one by one without ever
// resting, and one sample at a time give the same bits, through moving controls, every dispersion
// regime, notes too low for the line among the others, notes so high that reads come within a group's
// own writes, odd block lengths, and silences long enough for the lines to die and rest.
TEST(KarplusString, TogetherAndRestingRenderTheBitsOfOneByOne) {
    struct Case {
        int count;
        bool dispersionOn;
        float dispersionLow, dispersionHigh;
        float lowNoteHz; // a note under the line's shortest period, 0 for none
        float topHz = 960.0f;
    } cases[] = {
        {4, true, 0.0f, 0.6f, 0.0f},
        {4, true, -1.0f, 0.0f, 0.0f},
        {4, true, 0.6f, 1.0f, 0.0f},
        {3, true, -1.0f, 1.0f, 14.0f},
        {2, true, -0.5f, 0.9f, 0.0f},
        {4, false, 0.0f, 0.0f, 10.0f},
        {2, false, 0.0f, 0.0f, 0.0f},
        {4, true, -0.2f, 1.0f, 0.0f, 12000.0f},
        {2, false, 0.0f, 0.0f, 0.0f, 12000.0f},
    };
    // Both builds of the lanes: the one picked at load and the one any x86-64 runs.
    for (const bool baseline : {false, true}) {
        KarplusString::ForceBaselineLanes(baseline);
        SCOPED_TRACE(testing::Message() << "baseline lanes " << baseline);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "count " << c.count << " dispersion " << c.dispersionOn << " "
                                            << c.dispersionLow << ".." << c.dispersionHigh);
            auto sets = std::make_unique<StringSet[]>(4);
            for (int k = 0; k < 4; ++k) {
                for (KarplusString& s : sets[k].strings) {
                    s.Init(c.dispersionOn);
                    s.SetRestAllowed(k != 2);
                }
            }
            std::mt19937 random(1234);
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            float in[kStrings][kBlock] = {};
            bool rested = false;
            bool sounded = false;
            for (int block = 0; block < 9000; ++block) {
                const int n = block % 7 == 3 ? 1 + int(random() % kBlock) : kBlock;
                // Controls move every 40 blocks; the strings are excited in the first half of each
                // 3000-block stretch (3 s) and left to die and rest in the second.
                const bool excite = block % 3000 < 400;
                if (block % 40 == 0) {
                    for (int i = 0; i < c.count; ++i) {
                        float hz = 60.0f + (c.topHz - 60.0f) * unit(random);
                        if (c.lowNoteHz > 0.0f && i == 1) {
                            hz = c.lowNoteHz;
                        }
                        const float dispersion = c.dispersionLow + (c.dispersionHigh - c.dispersionLow) * unit(random);
                        const float brightness = unit(random);
                        const float damping = 0.2f + 0.8f * unit(random);
                        const float position = unit(random);
                        for (int k = 0; k < 4; ++k) {
                            KarplusString& s = sets[k].strings[i];
                            s.SetFrequency(hz / 48000.0f);
                            s.SetDispersion(dispersion);
                            s.SetBrightness(brightness);
                            s.SetDamping(damping);
                            s.SetPosition(position);
                        }
                    }
                }
                for (int i = 0; i < c.count; ++i) {
                    for (int t = 0; t < n; ++t) {
                        in[i][t] = excite && (block + i) % 9 == 0 ? unit(random) - 0.5f : 0.0f;
                    }
                }
                RenderBlock(sets[0], Way::kTogether, c.count, in, n);
                RenderBlock(sets[1], Way::kOneByOne, c.count, in, n);
                RenderBlock(sets[2], Way::kNeverResting, c.count, in, n);
                RenderBlock(sets[3], Way::kSampleBySample, c.count, in, n);
                for (int i = 0; i < c.count; ++i) {
                    // Every way against the strings rendered one by one.
                    for (int way : {0, 2, 3}) {
                        ASSERT_EQ(std::memcmp(sets[way].out[i], sets[1].out[i], sizeof(float) * n), 0)
                            << "way " << way << " block " << block << " string " << i;
                        ASSERT_EQ(std::memcmp(sets[way].aux[i], sets[1].aux[i], sizeof(float) * n), 0)
                            << "way " << way << " block " << block << " string " << i;
                    }
                    rested = rested || sets[0].strings[i].Silent();
                    for (int t = 0; t < n; ++t) {
                        sounded = sounded || sets[0].out[i][t] != 0.0f;
                    }
                }
                ASSERT_EQ(sets[0].noiseState, sets[2].noiseState) << "block " << block;
            }
            EXPECT_TRUE(rested);
            EXPECT_TRUE(sounded);
        }
    }
    KarplusString::ForceBaselineLanes(false);
}

} // namespace
