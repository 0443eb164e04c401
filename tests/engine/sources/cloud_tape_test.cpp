/*
 * Checks the tape's sample arithmetic without building a cloud: µ-law coding, the pitch-ratio
 * tables, interpolated reads, index wrapping, and snapping a pitch to a scale. The tests call
 * functions and tables directly on local data, so no state passes from one to the next.
 */
#include "engine/sources/cloud_tape.h"
#include "engine/sources/snap_pitch_to_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

TEST(CloudTape, MuLawRoundTripsWithinItsSegmentStep) {
    using cloud_tape::kMuLawDecode;
    EXPECT_EQ(kMuLawDecode[cloud_tape::kMuLawSilence], 0);
    EXPECT_EQ(kMuLawDecode[255], 0);
    EXPECT_EQ(kMuLawDecode[0], -32124);
    EXPECT_EQ(kMuLawDecode[128], 32124);
    // The sweep starts beyond the ±32635 clip level, which is why the error below is measured
    // against the clamped input.
    for (int pcm = -32768; pcm <= 32767; pcm += 7) {
        const int back = kMuLawDecode[cloud_tape::MuLawEncode(pcm)];
        // The step doubles with each segment: at most 1/32 of the magnitude plus the smallest step.
        EXPECT_LE(std::abs(back - std::clamp(pcm, -32635, 32635)), std::abs(pcm) / 32 + 8) << pcm;
        EXPECT_TRUE(pcm * back >= 0) << pcm;
    }
    for (int code = 0; code < 256; ++code) {
        const int decoded = kMuLawDecode[std::size_t(code)];
        if (decoded != 0) { // both zero codes decode alike
            EXPECT_EQ(kMuLawDecode[cloud_tape::MuLawEncode(decoded)], decoded) << code;
        }
    }
}

TEST(CloudTape, PitchRatioFollowsTheTwoTables) {
    EXPECT_FLOAT_EQ(cloud_tape::PitchRatio(0.0f), 1.0f);
    EXPECT_NEAR(cloud_tape::PitchRatio(12.0f), 2.0f, 1e-6f);
    EXPECT_NEAR(cloud_tape::PitchRatio(-12.0f), 0.5f, 1e-6f);
    EXPECT_NEAR(cloud_tape::PitchRatio(7.5f), std::exp2(7.5f / 12.0f), 1e-4f);
    // Truncation to 1/256 semitone.
    EXPECT_NEAR(cloud_tape::PitchRatio(0.003f), 1.0f, 1e-7f);
    EXPECT_NEAR(cloud_tape::PitchRatio(48.0f), 16.0f, 1e-4f);
}

TEST(CloudTape, HermiteIsExactOnARampAndReadsGuardSamples) {
    std::vector<std::int16_t> samples(16 + cloud_tape::kGuardSamples);
    for (int i = 0; i < 16; ++i) {
        samples[std::size_t(i)] = std::int16_t(i * 100);
    }
    // The ramp holds 100 * i. Linear at index 2 blends samples 2 and 3, giving 250; Hermite takes
    // index 2 as the first of its four points and blends samples 3 and 4, giving 325.
    TapeChannel16 ch{samples.data(), 16, 0, nullptr, 0};
    EXPECT_NEAR(cloud_tape::Hermite(ch, 2, 0.25f), 325.0f / 32768.0f, 1e-6f);
    EXPECT_NEAR(cloud_tape::Linear(ch, 2, 0.5f), 250.0f / 32768.0f, 1e-6f);
    EXPECT_EQ(cloud_tape::Wrap(16, 16), 0);
    EXPECT_EQ(cloud_tape::Wrap(35, 16), 3);
    EXPECT_EQ(cloud_tape::Wrap(-3, 16), 13);
}

TEST(CloudTape, PitchSnapsToTheNearestScaleEntryKeepingTheFraction) {
    const float major[] = {0, 2, 4, 5, 7, 9, 11};
    struct Case {
        float in;
        float out;
    };
    for (const Case c :
         {Case{12.0f, 11.0f}, Case{12.3f, 11.3f}, Case{5.5f, 4.5f}, Case{3.0f, 2.0f}, Case{-0.4f, -0.4f}}) {
        // No octave folding: 12 goes down to 11. A tie takes the lower entry, so 3 gives 2, and
        // 5.5 counts as 6 less 0.5, snaps to 5 and ends at 4.5.
        EXPECT_NEAR(SnapPitchToScale(c.in, major, 7), c.out, 1e-5f) << c.in;
    }
    EXPECT_EQ(SnapPitchToScale(3.3f, nullptr, 7), 3.3f);
    EXPECT_EQ(SnapPitchToScale(3.3f, major, 0), 3.3f);
}
