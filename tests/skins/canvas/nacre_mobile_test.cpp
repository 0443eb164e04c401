/*
 * Tests the motion of the nacre mobile without drawing. Each call of StepNacreMobile takes a frame
 * record, finds the time passed since the state's lastTime, turns new notes and level jumps into
 * plucks, and moves vanes, twist and tilt on in substeps or by decay. Most tests start with a
 * quiet frame so that the clock runs, copy the state, step once more and compare the two. The
 * remaining tests cover the limits: long gaps, repeated or reversed time, extreme forces and
 * non-finite input.
 */
#include "skins/canvas/nacre_mobile.h"

#include "skins/framework/hero_touch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kFrame = 1.0 / 60.0;

// An empty list marked as valid: it says that no note is held, whereas notesValid = 0 says that
// the list can't be used.
VisualFrameInput QuietFrame(double time) {
    VisualFrameInput in;
    in.Reset();
    in.time = time;
    in.notesValid = 1;
    return in;
}

struct Note {
    int slot;
    int serial;
    float pitch;
    bool active;
};

VisualFrameInput FrameWith(double time, const std::vector<Note>& notes) {
    VisualFrameInput in = QuietFrame(time);
    for (const Note& n : notes) {
        // noteCount serves as write index and ends as the count. The order of the list is kept,
        // which the duplicate case below relies on, and the list has to fit in in.notes.
        ActiveNote& e = in.notes[std::size_t(in.noteCount++)];
        e = {n.slot, n.serial, n.pitch, 0.0f, n.active ? 1 : 0};
    }
    return in;
}

// A pluck with velocity 0 adds 0.7 x 0.16 to the vane's energy; the energy otherwise only decays.
bool Plucked(const NacreMobileState& before, const NacreMobileState& after, int vane, double dt) {
    // Taking off the decayed old energy finds a pluck even while an earlier one is still fading.
    // Over 1/60 s the old energy keeps exp(-0.0185) = 0.98 of itself; a pluck adds about 0.11, so
    // 0.05 lies well between the two outcomes.
    const float decayed = before.vanes[std::size_t(vane)].energy * std::exp(-float(dt) / 0.9f);
    return after.vanes[std::size_t(vane)].energy - decayed > 0.05f;
}

TEST(NacreMobileTest, ANoteOnASlotPlucksOncePerNote) {
    struct Case {
        const char* name;
        std::vector<std::vector<Note>> frames; // empty list: the slot is missing from that frame
        // Runs parallel to frames: entry f says whether frame f plucks the vane.
        std::vector<bool> plucks;
    };
    const Note held{2, 5, 60.0f, true};
    const Note released{2, 5, 60.0f, false};
    const Note reserialed{2, 6, 60.0f, true};
    // An active note plucks if its slot was not held or if its serial has changed. In the
    // duplicate case serial 6 follows serial 5 within one frame; had it been taken, the slot would
    // remember 6 and serial 5 in the next frame would pluck again.
    const std::vector<Case> cases = {
        {"held", {{held}, {held}, {held}}, {true, false, false}},
        {"released and pressed again", {{held}, {released}, {held}}, {true, false, true}},
        {"new serial while held", {{held}, {reserialed}, {reserialed}}, {true, true, false}},
        {"missing from the list, then back", {{held}, {}, {held}}, {true, false, true}},
        {"a later duplicate of the slot is skipped", {{held, reserialed}, {held}}, {true, false}},
    };
    for (const Case& c : cases) {
        NacreMobileState state;
        // Starts the clock at 0, so the frames that follow are each one kFrame long.
        StepNacreMobile(state, QuietFrame(0.0));
        for (std::size_t f = 0; f < c.frames.size(); ++f) {
            const NacreMobileState before = state;
            StepNacreMobile(state, FrameWith(double(f + 1) * kFrame, c.frames[f]));
            // Pitch 60 on slot 2: class 0, vane (0 + 2) mod 11 = 2.
            EXPECT_EQ(Plucked(before, state, 2, kFrame), c.plucks[f]) << c.name << ", frame " << f;
        }
    }
}

TEST(NacreMobileTest, AnInvalidListReleasesEverySlot) {
    NacreMobileState state;
    StepNacreMobile(state, FrameWith(kFrame, {{2, 5, 60.0f, true}}));
    // The same slot and serial are still in the list, so the release can come from the flag alone.
    // The next valid frame then plucks with the unchanged serial 5, as the slot is no longer held.
    VisualFrameInput invalid = FrameWith(2 * kFrame, {{2, 5, 60.0f, true}});
    invalid.notesValid = 0;
    StepNacreMobile(state, invalid);
    EXPECT_EQ(state.noteHeld[2], 0);
    const NacreMobileState before = state;
    StepNacreMobile(state, FrameWith(3 * kFrame, {{2, 5, 60.0f, true}}));
    EXPECT_TRUE(Plucked(before, state, 2, kFrame));
}

TEST(NacreMobileTest, NotesMapToVanesByPitchClassAndSlot) {
    struct Case {
        float pitch;
        int slot;
        int vane;
    };
    // vane = (7 x class + slot mod 3) mod 11
    for (const Case& c :
         {Case{60.0f, 0, 0}, Case{60.0f, 1, 1}, Case{72.0f, 4, 1}, Case{61.0f, 0, 7}, Case{67.0f, 2, 7},
          Case{59.6f, 0, 0}, Case{-1.0f, 0, 0}, Case{1000.0f, 0, 6}, Case{NAN, 3, 0}}) {
        NacreMobileState state;
        StepNacreMobile(state, QuietFrame(0.0));
        const NacreMobileState before = state;
        StepNacreMobile(state, FrameWith(kFrame, {{c.slot, 1, c.pitch, true}}));
        // Going through the whole set also proves that no second vane was plucked.
        for (int v = 0; v < kNacreVanes; ++v) {
            EXPECT_EQ(Plucked(before, state, v, kFrame), v == c.vane)
                << c.pitch << " slot " << c.slot << " vane " << v;
        }
    }
    // -1 rounds to class 11: (77 + 0) mod 11 = 0; 1000 is clamped to 256, class 4: 28 mod 11 = 6.
}

TEST(NacreMobileTest, ALevelJumpPlucksEveryVane) {
    struct Case {
        float level;
        bool plucks;
    };
    // A rise to 0.5 counts as an onset and one to 0.01 does not. NaN must neither pluck nor get
    // into state.level, where it would spoil later comparisons.
    for (const Case& c : {Case{0.5f, true}, Case{0.01f, false}, Case{NAN, false}}) {
        NacreMobileState state;
        StepNacreMobile(state, QuietFrame(0.0));
        const NacreMobileState before = state;
        VisualFrameInput in = QuietFrame(kFrame);
        in.level = c.level;
        StepNacreMobile(state, in);
        for (int v = 0; v < kNacreVanes; ++v) {
            // A fresh state has no energy, so a value above 0 is proof enough of a pluck here.
            EXPECT_EQ(state.vanes[std::size_t(v)].energy > 0.0f, c.plucks) << c.level << " vane " << v;
        }
        EXPECT_TRUE(std::isfinite(state.level));
    }
}

TEST(NacreMobileTest, SubstepsAreCappedAtTwentyFour) {
    struct Case {
        float dt;
        int steps;
    };
    // A substep lasts 1/120 s: 1/60 s takes 2 and 0.1 s takes 12. At 0.2 s the cap of 24 is
    // reached, so a gap of an hour costs no more than that.
    for (const Case& c : {Case{1e-6f, 1}, Case{1.0f / 120.0f, 1}, Case{1.0f / 60.0f, 2}, Case{0.1f, 12},
                          Case{0.2f, 24}, Case{3.0f, 24}, Case{3600.0f, 24}}) {
        EXPECT_EQ(NacreSubsteps(c.dt), c.steps) << c.dt;
    }
}

TEST(NacreMobileTest, AGapOfSecondsDampsTheMotionAndAdvancesAtMostAFifth) {
    auto plucked = [](double start) {
        NacreMobileState s;
        StepNacreMobile(s, QuietFrame(start));
        for (int v = 0; v < kNacreVanes; ++v) {
            HeroTouchPluckString(s, v, 1.0f, 0.5f);
            // Set after the pluck, so both states start with exactly this swing velocity whatever
            // the pluck itself did to it.
            s.vanes[std::size_t(v)].swingVelocity = 1.5f;
        }
        return s;
    };
    // Three seconds in one frame: the motion is damped by exp(-1.3 x 2.8), then runs 0.2 s, the
    // same as damping it by hand and stepping a 0.2 s frame that ends at the same time.
    NacreMobileState gap = plucked(0.0), byHand = plucked(2.8);
    // exp(-3.64) is about 0.026, so a swing velocity of 1.5 enters the last 0.2 s as 0.04.
    const float damping = std::exp(-1.3f * (3.0f - 0.2f));
    for (NacreVane& v : byHand.vanes) {
        v.swing *= damping;
        v.swingVelocity *= damping;
        for (int n = 0; n < kNacreModes; ++n) {
            v.bend[std::size_t(n)] *= damping;
            v.bendVelocity[std::size_t(n)] *= damping;
        }
    }
    // Both runs have to end at the same absolute time, because the wind is a function of time and
    // would otherwise push them differently.
    StepNacreMobile(gap, QuietFrame(3.0));
    StepNacreMobile(byHand, QuietFrame(3.0));
    for (int v = 0; v < kNacreVanes; ++v) {
        EXPECT_NEAR(gap.vanes[std::size_t(v)].swingVelocity, byHand.vanes[std::size_t(v)].swingVelocity, 1e-5)
            << v;
        EXPECT_NEAR(gap.vanes[std::size_t(v)].bend[1], byHand.vanes[std::size_t(v)].bend[1], 1e-5) << v;
        EXPECT_LT(std::fabs(gap.vanes[std::size_t(v)].bendVelocity[0]), 0.2f) << v;
    }
    EXPECT_DOUBLE_EQ(gap.lastTime, 3.0);
}

TEST(NacreMobileTest, SwingAndBendsStayWithinTheirLimits) {
    NacreMobileState state;
    for (int f = 0; f <= 600; ++f) {
        VisualFrameInput in = QuietFrame(f * kFrame);
        in.level = (f % 2) != 0 ? 1.0f : 0.0f; // an onset every other frame
        for (float& s : in.waveMono) {
            s = (f % 3) != 0 ? 1.0f : -1.0f;
        }
        // The forces are renewed before each step and the limits are checked after each one, so an
        // overshoot can't hide between frames.
        for (int v = 0; v < kNacreVanes; ++v) {
            HeroTouchPluckString(state, v, 1.0f, 0.5f);
            state.vanes[std::size_t(v)].swingVelocity = 40.0f;
        }
        StepNacreMobile(state, in);
        for (const NacreVane& v : state.vanes) {
            ASSERT_LE(std::fabs(v.swing), kNacreSwingLimit);
            for (float b : v.bend) {
                ASSERT_LE(std::fabs(b), kNacreBendLimit);
            }
            ASSERT_TRUE(std::isfinite(v.swingVelocity) && std::isfinite(v.bendVelocity[2]));
        }
    }
}

TEST(NacreMobileTest, AFlingTurnsTheViewOnAndStopsAtTheLimits) {
    NacreMobileState state;
    StepNacreMobile(state, QuietFrame(0.0));
    state.flingX = 1.5f;
    state.flingY = 0.8f;
    // The fling runs through the whole 1.35 s in one step; the 0.2 s cap on the vanes' motion does
    // not hold for it. The twist becomes 0.72 x 1.5 x 0.632 = 0.683, still below its limit of
    // 0.85.
    StepNacreMobile(state, QuietFrame(1.35));
    EXPECT_NEAR(state.twist, 0.72f * 1.5f * (1.0f - std::exp(-1.0f)), 1e-4) << "one time constant";
    EXPECT_NEAR(state.flingX, 1.5f * std::exp(-1.0f), 1e-4);
    state.flingX = 1.5f;
    state.flingY = 0.8f;
    for (int f = 1; f <= 20; ++f) {
        StepNacreMobile(state, QuietFrame(1.35 + f * 0.5));
        // Topped up only while it is above 0, so a fling that a step has ended stays ended.
        state.flingX = state.flingX > 0.0f ? 1.5f : 0.0f; // keep pushing
        state.flingY = 0.8f;
    }
    EXPECT_FLOAT_EQ(state.twist, 0.85f);
    EXPECT_FLOAT_EQ(state.tilt, 0.4f);
    // A held press stops the fling within a fraction of a second and leaves the twist alone.
    state.touchDown = true;
    state.flingX = 1.0f;
    const float twist = state.twist;
    // This frame lasts 20 - 11.35 = 8.65 s. Free decay would leave exp(-8.65 / 1.35) = 0.0016,
    // above the bound below, so passing needs the faster stop of a held press.
    StepNacreMobile(state, QuietFrame(20.0));
    EXPECT_LT(state.flingX, 1e-3f);
    EXPECT_EQ(state.twist, twist);
}

TEST(NacreMobileTest, TheClockRepeatsResetsAndSurvivesNonFiniteInput) {
    NacreMobileState state;
    StepNacreMobile(state, QuietFrame(5.0));
    HeroTouchPluckString(state, 3, 1.0f, 0.5f);
    StepNacreMobile(state, QuietFrame(5.1));
    const NacreMobileState once = state;
    StepNacreMobile(state, QuietFrame(5.1));
    EXPECT_EQ(state.vanes[3].bend, once.vanes[3].bend) << "a repeated time changes nothing";
    EXPECT_EQ(state.vanes[3].energy, once.vanes[3].energy);

    // Filled by hand, since stepping alone does not raster. Finding it empty afterwards shows that
    // a backward clock replaces the record as a whole, not just the motion.
    state.rasterDepth.assign(16, 1.0f);
    StepNacreMobile(state, QuietFrame(1.0)); // backwards: a fresh record, then one 1/60 s step
    EXPECT_TRUE(state.rasterDepth.empty());
    EXPECT_EQ(state.vanes[3].energy, 0.0f);
    EXPECT_DOUBLE_EQ(state.lastTime, 1.0);

    VisualFrameInput bad = FrameWith(NAN, {{1, 1, NAN, true}});
    bad.level = INFINITY;
    bad.waveMono.fill(NAN);
    bad.notes[0].value = NAN;
    NacreMobileState fresh;
    StepNacreMobile(fresh, bad);
    // The second frame has a valid time, so anything non-finite kept from the first one would now
    // spread into the vanes.
    StepNacreMobile(fresh, FrameWith(0.5, {{1, 1, INFINITY, true}}));
    for (const NacreVane& v : fresh.vanes) {
        EXPECT_TRUE(std::isfinite(v.swing) && std::isfinite(v.energy) && std::isfinite(v.bend[0]));
    }
    for (float w : fresh.wave) {
        EXPECT_TRUE(std::isfinite(w));
    }
    EXPECT_TRUE(std::isfinite(fresh.level));
}

TEST(NacreMobileTest, TheWindIsASmoothNoiseWithinHalf) {
    float previous = NacreWindNoise(0.0, 4);
    // 2000 steps of 0.05 s cover 100 s; a change below 0.05 per step rules out jumps where the
    // noise passes from one value to the next.
    for (int i = 1; i <= 2000; ++i) {
        const float w = NacreWindNoise(i * 0.05, 4);
        ASSERT_GE(w, -0.5f);
        ASSERT_LE(w, 0.5f);
        ASSERT_LT(std::fabs(w - previous), 0.05f) << "smooth at " << i;
        previous = w;
    }
    // The second argument has to give different wind at the same time, or the vanes would sway as
    // one.
    EXPECT_NE(NacreWindNoise(3.0, 0), NacreWindNoise(3.0, 1));
    EXPECT_EQ(NacreWindNoise(NAN, 1), 0.0f);
    EXPECT_TRUE(std::isfinite(NacreWindNoise(1e12, 10)));
}

} // namespace
