/*
 * Tests how note slots become filament curves, how retaken slots leave ghosts, and how the result
 * is drawn. StepFilaments is called once per frame with the note table; it moves each level
 * towards its note and ages the ghosts, so levels in these tests depend on the number of calls. A
 * change of a slot's state number marks a new voice, and the old curve then becomes a ghost if it
 * was loud enough.
 */
#include "skins/simulations/filaments_renderer.h"

#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class FilamentsTest : public qvtest::SkinRenderFixture {};

struct Notes {
    VisualFrameInput input;
    Notes() { input.Reset(); }
    // Returns itself so that a test can set a note and pass the input in one expression. Earlier
    // slots stay set between calls, and noteCount only grows, to cover the highest slot used.
    Notes& Set(int slot, int state, float pitch, float level) {
        input.notes[std::size_t(slot)] = {slot, state, pitch, level, 1};
        input.noteCount = std::max(input.noteCount, slot + 1);
        input.notesValid = 1;
        return *this;
    }
};

TEST(FilamentsModelTest, ShapesFollowThePitchClass) {
    const struct {
        float pitch;
        float a, b, c;
    } kCases[] = {{60, 2, 3, 3}, {67, 3, 5, 6}, {72, 2, 3, 3}, {61, 3, 3, 4}, {59.5f, 2, 3, 3}};
    for (const auto& c : kCases) {
        FilamentsRenderer r;
        Notes n;
        n.Set(0, 5, c.pitch, 1);
        r.StepFilaments(n.input, FrameContext{});
        EXPECT_EQ(r.Slot(0).a, c.a) << c.pitch;
        EXPECT_EQ(r.Slot(0).b, c.b) << c.pitch;
        EXPECT_EQ(r.Slot(0).c, c.c) << c.pitch;
    }
    FilamentsRenderer octave;
    Notes n;
    octave.StepFilaments(n.Set(0, 5, 60, 1).input, FrameContext{});
    const float phase = octave.Slot(0).phase;
    octave.StepFilaments(n.Set(0, 6, 72, 1).input, FrameContext{});
    EXPECT_NE(octave.Slot(0).phase, phase) << "the same curve, another phase";
}

TEST(FilamentsModelTest, RetakenVoicesLeaveGhostsOnlyWhenLoud) {
    FilamentsRenderer r;
    Notes n;
    for (int i = 0; i < 20; ++i)
        r.StepFilaments(n.Set(0, 1, 60, 1).input, FrameContext{});
    // The new state number, 2 after 1, is what retakes the slot; twenty frames have brought the
    // level close to 1 by then.
    r.StepFilaments(n.Set(0, 2, 62, 1).input, FrameContext{});
    EXPECT_EQ(r.Ghosts().size(), 1u);

    FilamentsRenderer quiet;
    // One frame covers 0.3 of the gap, so 0.3 * 0.19 = 0.057 stays under the limit. Slot 0 is
    // still set from above, but its state does not change between these two frames, so it leaves
    // no ghost either.
    quiet.StepFilaments(n.Set(1, 1, 60, 0.19f).input, FrameContext{}); // below 0.06 after one frame
    quiet.StepFilaments(n.Set(1, 2, 60, 0.19f).input, FrameContext{});
    EXPECT_TRUE(quiet.Ghosts().empty()) << "a level of 0.06 or less leaves none";

    FilamentsRenderer many;
    // Twelve voices make eleven takeovers, since the last one is still sounding. Three frames lift
    // a level from 0 to 1 - 0.7^3 = 0.657, well above the ghost limit.
    for (int k = 0; k < 12; ++k) {
        for (int i = 0; i < 3; ++i)
            many.StepFilaments(n.Set(2, 10 + k, 60, 1).input, FrameContext{});
    }
    EXPECT_EQ(many.Ghosts().size(), std::size_t(kMaxFilamentGhosts)) << "the eleventh pushes out the oldest";
}

TEST(FilamentsModelTest, LevelsRiseFastFallSlowAndGhostsFade) {
    FilamentsRenderer r;
    Notes n;
    r.StepFilaments(n.Set(3, 1, 60, 1).input, FrameContext{});
    EXPECT_FLOAT_EQ(r.Slot(3).level, 0.3f);
    r.StepFilaments(n.Set(3, 1, 60, 0).input, FrameContext{});
    // Falling takes off 1.2 % of the level per frame, against 30 % of the gap when rising.
    EXPECT_FLOAT_EQ(r.Slot(3).level, 0.3f * (1 - 0.012f));
    // A slot no entry names keeps its note.
    Notes other;
    r.StepFilaments(other.Set(0, 9, 60, 1).input, FrameContext{});
    EXPECT_EQ(r.Slot(3).state, 1);

    FilamentsRenderer ghost;
    FilamentCurve g;
    g.level = 1;
    ghost.Ghosts().push_back(g);
    int frames = 0;
    Notes none;
    while (!ghost.Ghosts().empty() && frames < 1000) {
        ghost.StepFilaments(none.input, FrameContext{});
        ++frames;
    }
    // A ghost decays with a time constant of 1.6 s and is removed at a fiftieth of its level: 1.6
    // * ln 50 = 6.26 s, or about 188 frames.
    EXPECT_NEAR(frames / 30.0, 1.6 * std::log(50.0), 0.05);
}

TEST(FilamentsModelTest, TouchPushesAtMostATenthAndAHalf) {
    FilamentCurve c;
    // Without amplitude and swirl the curve shrinks to its centre, so the distance to the finger
    // is known to be 0.1.
    c.amplitude = 0;
    c.swirl = 0;
    c.centreX = 0.1f;
    const gfx::Point still = FilamentPoint(c, 0, 0, {0, 0});
    c.touchPush = true;
    const gfx::Point pushed = FilamentPoint(c, 0, 0, {0, 0});
    const float moved = std::hypot(pushed.x - still.x, pushed.y - still.y);
    // The push is 0.12 / (18 * d * d + 1); with d = 0.1 that is 0.12 / 1.18 = 0.102, and it
    // weakens with distance.
    EXPECT_NEAR(moved, 0.12f / (18 * 0.01f + 1), 1e-4);
    EXPECT_GT(pushed.x, still.x) << "away from the finger";
}

TEST_F(FilamentsTest, SilenceIsAnEmptyPanelAndVoicesDrawRibbons) {
    FilamentsRenderer r;
    qvtest::SkinFrames frames(0);
    ASSERT_TRUE(RenderFrames(r, frames, 2)) << r.StatusText();
    EXPECT_EQ(Stats().litShare, 0.0) << "only the dark panel";
    frames.SetNote(0, 1, 60, 1);
    frames.SetNote(1, 2, 67, 1);
    ASSERT_TRUE(RenderFrames(r, frames, 12));
    EXPECT_EQ(r.ColourCount(), 4) << "two passes a ribbon";
    const qvtest::SkinImageStats s = Stats();
    EXPECT_GT(s.range, 0.3);
    EXPECT_LT(s.mean, 0.4);
}

} // namespace
