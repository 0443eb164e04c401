/*
 * Pins down how tempo, sync settings and normalized control values turn into times, step indices
 * and tables of allowed positions. Most tests build a ClockContext by hand and pass it to the
 * function under test; only the first goes through BuildClockContext, to check its limits and
 * fallbacks. The expected numbers follow from the tempo: at 120 BPM one beat lasts half a second.
 */
#include "bridge/host_clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
// Fills the context directly, so a test can combine a mode, tempo and buffer length without the
// clamping of BuildClockContext.
ClockContext Context(bool synced, int mode, double bpm, double seconds) {
    ClockContext c;
    c.synced = synced;
    c.mode = mode;
    c.bpm = bpm;
    c.bufferSeconds = seconds;
    c.sampleRate = 48000.0;
    return c;
}
} // namespace

TEST(HostClock, ContextFollowsTempoSyncAndLimits) {
    ClockSettings s;
    s.particlesClock = 1.0f;
    s.bufferSyncBeats = 4.0f;
    // With sync on, the buffer length comes from beats: 4 beats * 60 / 120 BPM = 2 seconds.
    ClockContext c = BuildClockContext(s, nullptr, 120.0, 48000.0);
    EXPECT_TRUE(c.synced);
    EXPECT_DOUBLE_EQ(c.bufferSeconds, 2.0);
    EXPECT_DOUBLE_EQ(BuildClockContext(s, nullptr, 0.0, 48000.0).bpm, 120.0); // host gives none
    EXPECT_DOUBLE_EQ(BuildClockContext(s, nullptr, 500.0, 48000.0).bpm, 300.0);
    EXPECT_DOUBLE_EQ(BuildClockContext(s, nullptr, 120.0, 0.0).sampleRate, 48000.0);

    // With sync off the length in seconds counts, and NaN there must fall back to 6 seconds
    // instead of spreading into later sums.
    s.particlesClock = 0.0f;
    s.bufferLengthSeconds = NAN;
    EXPECT_DOUBLE_EQ(BuildClockContext(s, nullptr, 120.0, 48000.0).bufferSeconds, 6.0);
    // A mode outside the known range becomes mode 0; it is not clamped to the nearest one.
    s.cloudEngineMode = 7.0f;
    EXPECT_EQ(BuildClockContext(s, nullptr, 120.0, 48000.0).mode, 0);
}

TEST(HostClock, QuantizesToDivisionsThatFit) {
    // The top of the control asks for index 15, an eighth of a beat: 0.125 * 0.5 s = 0.0625 s.
    // That fits a 6-second buffer, so the requested and used indices agree.
    const QuantizedTime q = QuantizeTime(Context(true, 1, 120.0, 6.0), host_clock::kCloudPosition, 1.0);
    EXPECT_EQ(q.requestedIndex, 15);
    EXPECT_EQ(q.usedIndex, 15);
    EXPECT_DOUBLE_EQ(q.seconds, 0.0625);
    EXPECT_FALSE(q.clamped);

    // 16 beats cannot fit in a 2-second buffer: the first fitting division is used.
    const QuantizedTime long_ = QuantizeTime(Context(true, 1, 120.0, 2.0), host_clock::kCloudPosition, 0.0);
    EXPECT_EQ(long_.requestedIndex, 0);
    EXPECT_EQ(long_.usedIndex, 3); // 3 beats = 1.5 s is the longest that fits
    EXPECT_TRUE(long_.clamped);
}

TEST(HostClock, StepAndRatioConversions) {
    struct Ratio {
        float ratio;
        float normalized;
    };
    // The ratios sit on 18 steps around 0.5, with negative speeds below it. 3.0 lies equally far
    // from 4 and 2 and must settle on 4, which is step 5; 1.0 is step 7.
    for (const Ratio r : {Ratio{-0.25f, 0.0f}, Ratio{0.0f, 0.5f}, Ratio{64.0f, 0.5f + 1.0f / 18.0f},
                          Ratio{3.0f, 0.5f + 5.0f / 18.0f}, Ratio{1.0f, 0.5f + 7.0f / 18.0f}}) {
        EXPECT_FLOAT_EQ(SpeedRatioToNormalized(r.ratio), r.normalized) << r.ratio;
    }
    EXPECT_EQ(NormalizedToStepIndex(0.5f), 9);
    EXPECT_EQ(NormalizedToStepIndex(2.0f), 18);
    EXPECT_EQ(NormalizedToStepIndex(-1.0f), 0);
    // NaN gives the last step, 18, where a finite value below the range gives step 0.
    EXPECT_EQ(NormalizedToStepIndex(NAN), 18);
    EXPECT_FLOAT_EQ(DivisionFromNormalized(1.0f), 1.0f / 64.0f);
    EXPECT_FLOAT_EQ(DivisionFromNormalized(0.0f), 16.0f);
    EXPECT_FLOAT_EQ(HeadDivisionRatio(0.5), 0.0f);
    EXPECT_FLOAT_EQ(HeadDivisionRatio(1.0), 0.25f);
    EXPECT_FLOAT_EQ(HeadDivisionRatio(0.0), -0.25f);
}

TEST(HostClock, MappingAppliesOnlyWhereTheModeUsesIt) {
    const ClockContext free = Context(false, 1, 120.0, 6.0);
    EXPECT_FLOAT_EQ(MapSyncedValue(free, host_clock::kCloudSize, 0.37f), 0.37f);
    // Sync is on, but mode 0 leaves position and loop length alone, so even -0.5 comes back
    // unclamped. Cloud size is still mapped, and its result must stay within 0 to 1.
    const ClockContext grains = Context(true, 0, 120.0, 6.0);
    EXPECT_FLOAT_EQ(MapSyncedValue(grains, host_clock::kCloudPosition, 0.37f), 0.37f);
    EXPECT_FLOAT_EQ(MapSyncedValue(grains, host_clock::kLoopLength, -0.5f), -0.5f);
    const float size = MapSyncedValue(grains, host_clock::kCloudSize, 0.5f);
    EXPECT_GE(size, 0.0f);
    EXPECT_LE(size, 1.0f);
    const ClockContext loop = Context(true, 1, 120.0, 6.0);
    // The step 0.125 is exact in binary, so the loop reaches 1.0 itself and tests both ends of the
    // range.
    for (float x = 0.0f; x <= 1.0f; x += 0.125f) {
        const float v = MapSyncedValue(loop, host_clock::kLoopLength, x);
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << x;
    }
}

TEST(HostClock, DesignTablesFollowSyncAndHeadSync) {
    ClockSettings s;
    const ClockDesign freeDesign = BuildClockDesign(Context(false, 1, 120.0, 6.0), s);
    for (const auto& slot : freeDesign.slots) {
        EXPECT_EQ(slot.count, 0);
    }
    // Syncing a single head fills that head's table even though the global sync is off; slot 6,
    // its neighbour, stays empty.
    s.headSync[1] = 1.0f;
    const ClockDesign headSynced = BuildClockDesign(Context(false, 1, 120.0, 6.0), s);
    EXPECT_EQ(headSynced.slots[7].count, 19); // head 2's division table
    EXPECT_EQ(headSynced.slots[6].count, 0);

    const ClockDesign synced = BuildClockDesign(Context(true, 1, 120.0, 6.0), ClockSettings{});
    EXPECT_GT(synced.slots[2].count, 0); // cloud position
    EXPECT_GT(synced.slots[0].count, 0); // cloud size
    EXPECT_EQ(synced.slots[1].count, 0); // density only in mode 3
    EXPECT_GT(synced.slots[9].count, 0); // loop length
    // Points must rise strictly, so a table holds no duplicates. Slots with a count of 0 or 1 skip
    // the inner loop.
    for (const auto& slot : synced.slots) {
        for (int i = 1; i < slot.count; ++i) {
            EXPECT_LT(slot.points[std::size_t(i - 1)], slot.points[std::size_t(i)]);
        }
    }
}
