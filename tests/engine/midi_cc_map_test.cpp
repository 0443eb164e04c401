/*
 * Checks how MidiCcMap turns controller messages into parameter values. Handle takes a message in,
 * ProcessBlock then moves each value toward its goal and delivers it through the callback or
 * straight onto an engine, and DrainChanges separately reports which controllers moved. The map
 * itself can be edited by text through Load, which starts again from the defaults on each call.
 * The fixture registers itself as the callback's context and collects what is delivered, so tests
 * clear that list before the step they want to look at.
 */
#include "engine/engine.h"
#include "engine/midi_cc_map.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Applied {
    int id;
    double value;
};

struct CcFixture : ::testing::Test {
    MidiCcMap map;
    std::vector<Applied> applied;

    // The callback is a plain function pointer, so the fixture travels as the untyped context that
    // SetUp registered and is cast back here.
    static int Record(void* context, int id, double value) {
        static_cast<CcFixture*>(context)->applied.push_back({id, value});
        return 0;
    }
    void SetUp() override { map.SetCallback(&CcFixture::Record, this); }
    // Converts seconds to frames at 48 kHz; the default of 5 ms is 240 frames.
    void Block(double seconds = 0.005) { map.ProcessBlock(int(seconds * 48000.0), 48000.0); }
};

} // namespace

TEST(MidiCcToValue, KindsConvertAsTheirRangesSay) {
    struct Case {
        int kind;
        float min, max;
        int cc;
        float value;
    };
    // Kind 1 lands on whole steps: on -24..24, value 64 lies at 0.19 by straight proportion but
    // must give 0. Kind 2 switches between 63 and 64. A value of 300 counts as 127, and a range of
    // zero width gives its only value.
    const Case cases[] = {
        {1, -24, 24, 64, 0.0f}, {1, -24, 24, 127, 24.0f}, {1, -24, 24, 0, -24.0f}, {1, 0, 11, 127, 11.0f},
        {2, 0, 1, 64, 1.0f},    {2, 0, 1, 63, 0.0f},      {0, 0, 1, 127, 1.0f},    {0, -200, 200, 0, -200.0f},
        {0, 0, 1, 300, 1.0f},   {1, 3, 3, 90, 3.0f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(MidiCcToValue(c.kind, c.min, c.max, c.cc), c.value) << c.kind << " " << c.cc;
    }
}

TEST_F(CcFixture, NeedsACallbackAndAMappedController) {
    MidiCcMap bare;
    EXPECT_FALSE(bare.Handle(0, 21, 64));
    EXPECT_TRUE(map.Handle(0, 21, 64));
    EXPECT_FALSE(map.Handle(0, 1, 64)); // unmapped
    EXPECT_FALSE(map.Handle(0, 128, 64));
    // With a filter set, other channels are refused even for a mapped controller; before that,
    // channel 0 was accepted.
    map.SetChannelFilter(2);
    EXPECT_FALSE(map.Handle(0, 21, 64));
    EXPECT_TRUE(map.Handle(2, 21, 64));
}

TEST_F(CcFixture, QuickChangesRampAndLaterOnesJump) {
    map.Handle(0, 21, 127);
    Block(0.01);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].id, 1);
    EXPECT_DOUBLE_EQ(applied[0].value, 1.0); // first value jumps

    applied.clear();
    // This message comes 10 ms after the first, inside the window in which changes are smoothed.
    // One 5 ms block then leaves exp(-0.25), about 0.78, of the old value.
    map.Handle(0, 21, 0);
    Block(0.005);
    ASSERT_EQ(applied.size(), 1u);
    const double first = applied[0].value;
    EXPECT_GT(first, 0.0); // second value 10 ms later ramps with a 20 ms time constant
    EXPECT_LT(first, 1.0);
    EXPECT_NEAR(first, std::exp(-0.005 / 0.02), 1e-4);
    // Half a second is 25 time constants, which by decay alone would still leave about 1e-11. The
    // exact comparison below therefore needs the ramp to snap to its goal.
    for (int i = 0; i < 100; ++i) {
        Block(0.005);
    }
    EXPECT_DOUBLE_EQ(applied.back().value, 0.0); // the ramp settles exactly on its goal

    applied.clear();
    Block(0.06); // idle long enough after settling
    map.Handle(0, 21, 127);
    Block(0.005);
    EXPECT_DOUBLE_EQ(applied.back().value, 1.0);
}

TEST_F(CcFixture, EngineTargetsApplyOnTheEngine) {
    // Held by a raw pointer, so only EXPECT checks are used here: an ASSERT would return early and
    // skip engine_destroy.
    Engine* engine = engine_create(48000.0, 256);
    map.Handle(0, 85, 64);
    map.Handle(0, 86, 127);
    map.Handle(0, 31, 127);
    map.ProcessBlock(256, 48000.0, engine);
    EXPECT_TRUE(engine->cloudSettings.freeze);
    EXPECT_TRUE(engine->reverbSettings.freeze);
    EXPECT_FLOAT_EQ(engine->cloudSettings.feedback, 0.98f);
    // 63 is the highest value that switches a toggle off, just as 64 above is the lowest that
    // switches it on.
    map.Handle(0, 85, 63);
    map.ProcessBlock(256, 48000.0, engine);
    EXPECT_FALSE(engine->cloudSettings.freeze);
    EXPECT_TRUE(applied.empty()); // engine targets never reach the parameter callback
    engine_destroy(engine);
}

TEST_F(CcFixture, MapTextEditsAndSkipsBadEntries) {
    // An entry is controller=L,id,kind,minimum,maximum with the bounds as the hex bits of a float,
    // or controller=X to unmap. The low 16 bits of a slot hold the target id, and an unmapped slot
    // is 0. Controller 200 is out of range and must not disturb its neighbours.
    map.Load("20=X;21=L,30,0,0,3f800000;200=L,30,0,0,3f800000;22=L,99999,0,0,3f800000;"
             "23=L,31,0,7fc00000,3f800000;24=L,40,3,0,3f800000;25=L,32,2,0,3f800000");
    EXPECT_EQ(map.Slot(20), 0u);
    EXPECT_EQ(map.Origin(20), 2);
    EXPECT_EQ(map.Slot(21) & 0xFFFFu, 30u);
    EXPECT_EQ(map.Origin(21), 1);
    EXPECT_FLOAT_EQ(map.Maximum(21), 1.0f);
    EXPECT_EQ(map.Slot(22) & 0xFFFFu, 2u);  // id above 65535: skipped, default kept
    EXPECT_EQ(map.Slot(23) & 0xFFFFu, 3u);  // NaN bound: skipped
    EXPECT_EQ(map.Slot(24) & 0xFFFFu, 4u);  // kind above 2: skipped
    EXPECT_EQ(map.Slot(25) & 0xFFFFu, 32u); // entries after skipped ones still apply

    // Numbers of any length are out of range, not malformed.
    map.Load("99999999999999999999=X;26=L,184467440737095516160,0,0,3f800000;27=L,30,99999999999,0,3f800000;"
             "28=X");
    // The id in the text is ten times 2^64, which wraps to 0 in 64-bit arithmetic and would then
    // pass as a valid target. The default staying in place shows that it was not wrapped.
    EXPECT_EQ(map.Slot(26) & 0xFFFFu, 21u);
    EXPECT_EQ(map.Slot(27) & 0xFFFFu, 22u);
    EXPECT_EQ(map.Slot(28), 0u);

    // Entries before the unreadable one keep their effect; only the rest of the text is given up.
    map.Load("21=L,30,0,0,3f800000;22=Q;23=X");
    EXPECT_EQ(map.Slot(21) & 0xFFFFu, 30u);
    EXPECT_NE(map.Slot(23), 0u); // parsing stopped at the unknown letter
    map.Load("21=L,30,0,0,3f800000 23=X");
    EXPECT_EQ(map.Slot(21) & 0xFFFFu, 30u); // applied though not followed by ";"
    EXPECT_NE(map.Slot(23), 0u);
    for (const char* junk : {"", "=", ";;;", "99999999999999999999=X", "5=L,", "5=L,1,0,zz,1"}) {
        map.Load(junk);
        EXPECT_EQ(map.Slot(21) & 0xFFFFu, 1u) << junk; // back to the defaults
    }
    map.Load(nullptr);
    // Target id 0 is a real target, so an id of 0 does not mean unmapped. Only the whole slot
    // being 0 does.
    EXPECT_EQ(map.Slot(117) & 0xFFFFu, 0u);
    EXPECT_NE(map.Slot(117), 0u);
}

// Finite bounds at the float limits are valid map text; every kind still converts to finite values.
TEST_F(CcFixture, BoundsAtTheFloatLimitsGiveFiniteValues) {
    map.Load("21=L,30,0,ff7fffff,7f7fffff;22=L,31,1,ff7fffff,7f7fffff;23=L,32,1,7f7fffff,ff7fffff;"
             "24=L,38,2,ff7fffff,7f7fffff");
    // Both ends, their neighbours and the two values around the toggle threshold.
    for (int value : {0, 1, 63, 64, 126, 127}) {
        applied.clear();
        for (int cc = 21; cc <= 24; ++cc) {
            ASSERT_TRUE(map.Handle(0, cc, value));
        }
        Block(0.1);
        ASSERT_EQ(applied.size(), 4u) << value;
        for (const Applied& a : applied) {
            EXPECT_TRUE(std::isfinite(a.value)) << "target " << a.id << " value " << value;
        }
    }
    // The width of this range, 6e38, is beyond the largest float (about 3.4e38), so a plain float
    // subtraction of the bounds would give infinity.
    EXPECT_FLOAT_EQ(MidiCcToValue(0, -3.0e38f, 3.0e38f, 127), 3.0e38f);
    EXPECT_FLOAT_EQ(MidiCcToValue(1, 3.0e38f, -3.0e38f, 127),
                    3.0e38f); // a reversed range stays on its minimum
}

TEST_F(CcFixture, DrainReportsChangedControllersInOrder) {
    map.Handle(0, 107, 64);
    map.Handle(0, 21, 127);
    std::uint64_t words[128] = {};
    // The report is sorted by controller number, not by arrival: 107 was moved first but comes
    // second. Each word packs the controller in the low 8 bits, the target id in bits 16 to 31 and
    // the bits of the float value in the top 32. No block has run, so the value is the goal and
    // not a ramp position.
    ASSERT_EQ(map.DrainChanges(words, 128), 2);
    EXPECT_EQ(words[0] & 0xFF, 21u);
    EXPECT_EQ((words[0] >> 16) & 0xFFFF, 1u);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(std::uint32_t(words[0] >> 32)), 1.0f);
    EXPECT_EQ(words[1] & 0xFF, 107u);
    EXPECT_EQ(map.DrainChanges(words, 128), 0);
    map.Handle(0, 21, 1);
    map.Handle(0, 22, 1);
    // Two controllers changed, but the caller's capacity of one limits what is written.
    EXPECT_EQ(map.DrainChanges(words, 1), 1);
}

// Every default controller reaches its target over its whole range: continuous ones ramp with the
// 20 ms time constant when moved again within 50 ms, stepped and toggle ones jump.
TEST_F(CcFixture, EveryDefaultControllerDrivesItsTarget) {
    int hostTargets = 0;
    for (const MidiCcDefault& row : kMidiCcDefaults) {
        if (row.target >= kCcTargetCloudFeedback) {
            continue; // engine targets: EngineTargetsApplyOnTheEngine
        }
        ++hostTargets;
        // A new map for each row, so that its first message jumps to the minimum whatever earlier
        // rows did.
        MidiCcMap fresh;
        applied.clear();
        fresh.SetCallback(&CcFixture::Record, this);
        ASSERT_TRUE(fresh.Handle(0, row.cc, 0)) << row.name;
        fresh.ProcessBlock(240, 48000.0);
        ASSERT_EQ(applied.size(), 1u) << row.name;
        EXPECT_EQ(applied[0].id, row.target) << row.name;
        EXPECT_FLOAT_EQ(float(applied[0].value), row.minimum) << row.name;

        fresh.Handle(0, row.cc, 127);
        fresh.ProcessBlock(240, 48000.0);
        ASSERT_EQ(applied.size(), 2u) << row.name;
        // 240 frames are 5 ms, so a continuous controller covers 1 - exp(-0.25), about 22 %, of
        // its range by now, while the other kinds have arrived.
        const double step = row.kind == 0 ? 1.0 - std::exp(-0.005 / 0.02) : 1.0;
        EXPECT_NEAR(applied[1].value, row.minimum + (row.maximum - row.minimum) * step, 1e-4) << row.name;
    }
    EXPECT_EQ(hostTargets, kMidiCcDefaultCount - 3);

    // Head pitches centre on 0 semitones; the model steps through all twelve.
    EXPECT_EQ(MidiCcToValue(map.Slot(107) >> 16 & 0xFF, map.Minimum(107), map.Maximum(107), 64), 0.0f);
    EXPECT_EQ(MidiCcToValue(map.Slot(117) >> 16 & 0xFF, map.Minimum(117), map.Maximum(117), 127), 11.0f);
}

// A map text written from a map loads back into the same map.
TEST_F(CcFixture, MapTextRoundTrips) {
    map.Load("20=X;40=L,30,0,bf800000,40000000;41=L,62,1,c1c00000,41c00000");
    std::string text;
    for (int cc = 0; cc < MidiCcMap::kControllers; ++cc) {
        const std::uint32_t slot = map.Slot(cc);
        char entry[96];
        // Tests the mapped bit and not the id, because a mapped slot may have target id 0.
        if ((slot & MidiCcMap::kMappedBit) == 0) {
            std::snprintf(entry, sizeof entry, "%d=X;", cc);
        } else {
            // Writing the bounds as raw bits brings them back exactly, which the equality checks
            // below rely on; rounded decimals might not.
            std::snprintf(entry, sizeof entry, "%d=L,%u,%u,%x,%x;", cc, slot & 0xFFFFu, (slot >> 16) & 0xFFu,
                          std::bit_cast<std::uint32_t>(map.Minimum(cc)),
                          std::bit_cast<std::uint32_t>(map.Maximum(cc)));
        }
        text += entry;
    }
    MidiCcMap copy;
    copy.Load(text.c_str());
    for (int cc = 0; cc < MidiCcMap::kControllers; ++cc) {
        EXPECT_EQ(copy.Slot(cc), map.Slot(cc)) << cc;
        EXPECT_EQ(copy.Minimum(cc), map.Minimum(cc)) << cc;
        EXPECT_EQ(copy.Maximum(cc), map.Maximum(cc)) << cc;
    }
    // Fixed values as well, since two maps that both ignored the edits would also compare equal.
    EXPECT_EQ(copy.Minimum(40), -1.0f);
    EXPECT_EQ(copy.Maximum(41), 24.0f);
}
