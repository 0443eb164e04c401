/*
 * Tests the cloud's players one at a time, without an engine, on a synthetic tape. A test resets
 * or initialises a player, fills in CloudParams, then renders chunks of up to 32 frames and reads
 * the player's state between calls. Expected values are worked out from the tape length, so
 * changing a tape size changes them too. The sign-bit extraction and the correlator used by the
 * stretch player are checked separately on known bit patterns.
 */
#include "engine/sources/cloud_grain_player.h"
#include "engine/sources/cloud_loop_head.h"
#include "engine/sources/cloud_stretch_player.h"
#include "engine/sources/shared_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// A standalone 16-bit stereo tape holding a sine, with its guard samples.
struct Tape {
    // The eight guard samples repeat the start of the tape through i % size, so a read just past
    // the end continues the loop. The tape lengths used here are multiples of the period 100,
    // which keeps the sine seamless at the wrap.
    explicit Tape(int size, double period = 100.0)
        : left(std::size_t(size) + 8), right(std::size_t(size) + 8) {
        for (int i = 0; i < size + 8; ++i) {
            const auto v = std::int16_t(16000.0 * std::sin(2.0 * std::numbers::pi * (i % size) / period));
            left[std::size_t(i)] = right[std::size_t(i)] = v;
        }
        // The views point into the vectors above, so a copied Tape would still read the original's
        // samples.
        a = TapeChannel16{left.data(), size, 0, nullptr, 0};
        b = TapeChannel16{right.data(), size, 0, nullptr, 0};
    }
    TapeViews<TapeChannel16> Views(int channels = 2) const { return {&a, &b, channels}; }
    std::vector<std::int16_t> left, right;
    TapeChannel16 a, b;
};

} // namespace

TEST(LoopHead, SmallMovesJumpAndLargeOnesCrossfadeOver480Frames) {
    Tape tape(100000);
    LoopHead head;
    head.Reset(true);
    CloudParams p;
    p.position = 0.5f;
    float l[32], r[32];
    head.Play(tape.Views(), p, l, r, 32); // the first frame takes the target at once
    // The delay range stops 64 samples short of the tape length, which gives 99,936 here and a
    // delay of 49,968 at position 0.5.
    const float max = 100000.0f - 64.0f;
    EXPECT_FLOAT_EQ(head.Delay(), 0.5f * max);

    // The move is 0.0005 × 99,936, about 50 samples, against a threshold of 100 for this tape.
    p.position = 0.5005f; // under 0.1 % of the tape
    head.Play(tape.Views(), p, l, r, 1);
    EXPECT_FALSE(head.Crossfading());
    EXPECT_FLOAT_EQ(head.Delay(), 0.5005f * max);

    p.position = 0.7f;
    int frames = 0;
    head.Play(tape.Views(), p, l, r, 1);
    EXPECT_TRUE(head.Crossfading());
    // Counting starts at 1 because the call above already rendered the first crossfade frame. The
    // limit of 1000 ends the loop if the fade never finishes.
    for (frames = 1; head.Crossfading() && frames < 1000; ++frames) {
        head.Play(tape.Views(), p, l, r, 1);
    }
    EXPECT_EQ(frames, 480);
    EXPECT_FLOAT_EQ(head.Delay(), 0.7f * max);

    head.SetCrossfadeJumps(false); // glide: 0.005 % of the distance a frame
    p.position = 0.2f;
    const float before = head.Delay();
    head.Play(tape.Views(), p, l, r, 1);
    // The distance is 0.5 × 99,936 = 49,968 samples backwards, so the first frame moves by only
    // about 2.5.
    EXPECT_NEAR(head.Delay(), before + (0.2f * max - before) * 0.00005f, 0.01f);
}

TEST(LoopHead, FrozenLoopLengthAndSeamFollowSizeAndPitch) {
    Tape tape(100000);
    const float max = 100000.0f - 64.0f;
    struct Case {
        float size;
        float pitch;
        float duration;
        float fade;
    };
    // The loop length follows the cube of size: 0.5 gives 0.01 + 0.99 × 0.125 = 0.13375 of the
    // range, about 13,366 samples. Pitch leaves the length alone, but an octave down halves the
    // seam fade from 64 to 32, while an octave up keeps it at 64.
    for (const Case c : {Case{0.0f, 0.0f, 0.01f * max, 64.0f}, Case{1.0f, 0.0f, max, 64.0f},
                         Case{0.5f, 12.0f, (0.01f + 0.99f * 0.125f) * max, 64.0f},
                         Case{0.5f, -12.0f, (0.01f + 0.99f * 0.125f) * max, 32.0f}}) {
        LoopHead head;
        head.Reset(true);
        CloudParams p;
        p.position = 0.5f;
        p.size = c.size;
        p.pitch = c.pitch;
        p.freeze = true;
        float l[32], r[32];
        head.Play(tape.Views(), p, l, r, 32);
        EXPECT_NEAR(head.LoopDuration(), c.duration, 0.5f) << c.size;
        EXPECT_FLOAT_EQ(head.FadeLength(), c.fade) << c.pitch;
        if (c.size == 1.0f) {
            // A loop as long as the whole range leaves no room to shift its start, so position 0.5
            // has no effect.
            EXPECT_FLOAT_EQ(head.LoopPoint(), 0.0f);
        }
        EXPECT_GT(std::fabs(l[31]), 0.0f);
    }
}

TEST(StretchPlayer, WindowShrinksInMultiplesOfFourAndPitchGlidesTwelveAWindow) {
    Tape tape(200000);
    StretchPlayer player;
    player.Reset();
    CloudParams p;
    p.size = 0.5f; // target 4096 × 2^-2.5 ≈ 724
    p.pitch = 24.0f;
    p.position = 0.3f;
    float l[32], r[32];
    std::vector<int> sizes;
    std::vector<float> pitches;
    int last = -1;
    for (int chunk = 0; chunk < 4000; ++chunk) {
        player.Advance(tape.Views(), p, l, r, 32);
        // A change of source position marks a new window, so size and pitch are recorded once per
        // window and not once per chunk.
        if (player.NextSource() != last) {
            last = player.NextSource();
            sizes.push_back(player.WindowSize());
            pitches.push_back(player.SmoothedPitch());
        }
        for (int k = 0; k < 32; ++k) {
            ASSERT_TRUE(std::isfinite(l[k]));
        }
    }
    ASSERT_GE(sizes.size(), 10u);
    EXPECT_EQ(pitches[0], 12.0f);
    EXPECT_EQ(pitches[1], 24.0f);
    // Each window moves 1/32 of the way to the target. (724 - 2048) >> 5 is -42, as the shift
    // rounds down, giving 2006, which is then cut to the multiple of four, 2004.
    EXPECT_EQ(sizes[0], 2048 + ((724 - 2048) >> 5) - (2048 + ((724 - 2048) >> 5)) % 4);
    for (int s : sizes) {
        EXPECT_EQ(s % 4, 0);
    }
    EXPECT_LE(std::abs(sizes.back() - 724), 64);
}

TEST(StretchPlayer, SignBitsPackThirtyTwoToAWord) {
    Tape tape(50000);
    // Starting from all ones shows which words were written: 52 words are filled, and word 52 must
    // keep its ones.
    std::vector<std::uint32_t> words(260, 0xFFFFFFFFu);
    const int bits = ExtractSignBits(tape.Views(), int(2.5 * 65536), 0, 4096, words.data(), 260);
    EXPECT_EQ(bits, 1664); // 1639 bits in 52 words
    EXPECT_EQ(words[52], 0xFFFFFFFFu);
    // Reading 4096 samples in steps of 2.5 gives 1639 bits. Word 51 holds the last 7 of them in
    // its top bits, so the lower 25 must be zero.
    EXPECT_EQ(words[51] & 0x1FFFFFFu, 0u) << "the partial word is completed with zeros";
    // A sine of period 100 read every 2.5 samples: 20 positive bits, then 20 negative.
    EXPECT_EQ(words[0] >> 12, 0x7FFFFu);
}

TEST(StretchPlayer, CorrelatorFindsTheShiftedCopy) {
    Correlator c;
    c.Init();
    for (int w = 0; w < 4; ++w) {
        c.source[std::size_t(w)] = 0x9E3779B9u * std::uint32_t(w + 1);
    }
    // The destination holds the source starting at bit 37.
    for (int bit = 0; bit < 128; ++bit) {
        const int value = (c.source[std::size_t(bit / 32)] >> (31 - bit % 32)) & 1;
        const int at = bit + 37;
        // Bits are only ORed in, so the destination words have to be zero after Init.
        c.destination[std::size_t(at / 32)] |= std::uint32_t(value) << (31 - at % 32);
    }
    c.StartSearch(128, 0, 65536);
    while (!c.done) {
        c.EvaluateNextCandidate();
    }
    EXPECT_EQ(c.bestCandidate, 37);
    // A score of 128 means that all the compared bits agree.
    EXPECT_EQ(c.bestScore, 128);
}

TEST(GrainPlayer, GrainSizesFollowTheTapeAndPitch) {
    Tape tape(288000);
    struct Case {
        float size;
        float pitch;
        int frames;
    };
    // Full size is a quarter of the tape, 288,000 / 4 = 72,000 frames, and an octave up halves it.
    for (const Case c : {Case{1.0f, 0.0f, 72000}, Case{1.0f, 12.0f, 36000}, Case{0.0f, 0.0f, 230}}) {
        shared_noise::Reseed();
        GrainPlayer player;
        player.Init(2, 32);
        CloudParams p;
        p.size = c.size;
        p.pitch = c.pitch;
        p.trigger = true;
        p.overlap = 0.0f; // only the trigger seeds
        float l[32], r[32];
        NoiseStream noise;
        player.Play(tape.Views(), p, l, r, 32, noise);
        ASSERT_EQ(player.ActiveCount(), 1);
        // The trigger's grain may sit in any of the 32 records, so the largest size is taken as
        // that of the one active grain.
        int size = 0;
        for (int i = 0; i < 32; ++i) {
            size = std::max(size, player.GrainAt(i).size);
        }
        EXPECT_EQ(size, c.frames) << c.size << " " << c.pitch;
    }
}

TEST(GrainPlayer, DeterministicSeedingIsEvenlySpaced) {
    Tape tape(288000);
    GrainPlayer player;
    player.Init(2, 32);
    CloudParams p;
    // The grain target follows the cube of overlap: 0.6 cubed is 0.216.
    p.overlap = 0.6f; // target 0.216 × 32 = 6.912 grains
    p.deterministic = true;
    p.size = 0.3f;
    float l[32], r[32];
    NoiseStream noise;
    // A grain starts when its record turns active or its envelope starts over.
    std::vector<float> lastPhase(32, 2.0f);
    int starts = 0;
    const int warmUp = 1000;
    const int chunks = 3000;
    for (int chunk = 0; chunk < warmUp + chunks; ++chunk) {
        player.Play(tape.Views(), p, l, r, 32, noise);
        for (int i = 0; i < 32; ++i) {
            const Grain& g = player.GrainAt(i);
            const float phase = g.active ? g.envelopePhase : 2.0f;
            // Starts during the warm-up are not counted, but the phases are still tracked, so the
            // count begins from the true state.
            starts += chunk >= warmUp && phase < lastPhase[std::size_t(i)] ? 1 : 0;
            lastPhase[std::size_t(i)] = phase;
        }
    }
    // With grains of SizeHint frames and 6.912 of them sounding at once, a new one has to start
    // every SizeHint / 6.912 frames.
    const float spacing = player.SizeHint() / 6.912f;
    EXPECT_NEAR(float(chunks * 32) / float(starts), spacing, 0.05f * spacing);
}

TEST(GrainPlayer, SpreadZeroKeepsEachChannelOnItsOwnSide) {
    Tape tape(48000);
    // With the right tape silent, any sound on the right output could only have leaked from the
    // left, so its energy must be exactly zero.
    for (auto& v : tape.right) {
        v = 0;
    }
    GrainPlayer player;
    player.Init(2, 32);
    CloudParams p;
    p.stereoSpread = 0.0f;
    p.overlap = 1.0f;
    p.size = 0.2f;
    float l[32], r[32];
    NoiseStream noise;
    float energyL = 0.0f, energyR = 0.0f;
    for (int chunk = 0; chunk < 200; ++chunk) {
        player.Play(tape.Views(), p, l, r, 32, noise);
        for (int k = 0; k < 32; ++k) {
            energyL += l[k] * l[k];
            energyR += r[k] * r[k];
        }
    }
    EXPECT_GT(energyL, 0.1f);
    EXPECT_EQ(energyR, 0.0f);
}
