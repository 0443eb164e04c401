/*
 * Tests the Newton basins skin, mostly through its model: hue colours, taps and root dragging,
 * strikes with their kicks, rings and collisions, root energies and the border window. Frames are
 * stepped at 30 per second, so the loop counts stand for seconds, and strikes made between two
 * steps share one clock value. Several expectations depend on the state left by earlier steps in
 * the same test. The last test renders three frames and checks that the image is bright with
 * strong contrast.
 */
#include "skins/fractal/newton_basins_renderer.h"

#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Holds one frame that is reused for the whole test. Whatever a test sets in f, such as the
// pointer or the notes, stays in force on later steps until it is changed.
struct Frames {
    SkinRenderFrame f;
    std::vector<NoteOnset> onsets;
    Frames() {
        f.step = 1 / 30.0f;
        f.notes.count = 0;
    }
    SkinRenderFrame& Next() {
        // Time moves before the frame is handed out, so the first step already sees 1/30 s.
        f.time += f.step;
        f.onsets = onsets;
        return f;
    }
};

TEST(NewtonModel, HueColoursBySextant) {
    struct Case {
        float hue;
        float r, g, b;
    };
    // Channels lie between 0.31 and 0.69. Hues wrap, so -120 equals 240 and 390 equals 30; at 30
    // green is halfway up, 0.31 + 0.38 / 2 = 0.5.
    const Case kCases[] = {{0, 0.69f, 0.31f, 0.31f},    {60, 0.69f, 0.69f, 0.31f},
                           {120, 0.31f, 0.69f, 0.31f},  {240, 0.31f, 0.31f, 0.69f},
                           {-120, 0.31f, 0.31f, 0.69f}, {390, 0.69f, 0.5f, 0.31f},
                           {330, 0.69f, 0.31f, 0.5f}};
    for (const Case& c : kCases) {
        const auto rgb = NewtonHueColour(c.hue);
        EXPECT_NEAR(rgb[0], c.r, 1e-5) << c.hue;
        EXPECT_NEAR(rgb[1], c.g, 1e-5) << c.hue;
        EXPECT_NEAR(rgb[2], c.b, 1e-5) << c.hue;
    }
    EXPECT_EQ(NewtonBaseHue(1, 2), 350);
    EXPECT_EQ(NewtonBaseHue(2, 4), 208);
}

TEST(NewtonModel, TapsCycleColourModesAndPressesDragTheNearestRoot) {
    NewtonBasinsRenderer r(3);
    Frames frames;
    // Each round is one press frame and one release frame. The mode is checked after the release,
    // when the tap counts, and runs 1, 2, 0. The press count must differ each time to be a new
    // press.
    for (int mode = 1; mode <= 3; ++mode) {
        frames.f.pointer = {};
        frames.f.pointer.flag = 1;
        frames.f.pointer.pressCount = mode;
        frames.f.pointer.touchX = 0.99f; // far from every root: still drags the nearest
        frames.f.pointer.touchY = 0.01f;
        r.Step(frames.Next(), 1.5f);
        EXPECT_GE(r.DraggedRoot(), 0);
        frames.f.pointer.flag = 0;
        r.Step(frames.Next(), 1.5f);
        EXPECT_EQ(r.ColourMode(), mode % 3);
        EXPECT_EQ(r.DraggedRoot(), -1);
    }

    // A held press that travels is no tap, and pulls its root toward the pointer.
    frames.f.pointer = {};
    frames.f.pointer.flag = 1;
    frames.f.pointer.pressCount = 9;
    frames.f.pointer.touchX = 0.5f;
    frames.f.pointer.touchY = 0.5f;
    r.Step(frames.Next(), 1.0f);
    // Read while the press is held, because the release sets the dragged root back to -1.
    const int dragged = r.DraggedRoot();
    // The delta stays in the reused frame, so travel adds up on each of the 60 steps although the
    // pointer itself stays at the centre. The centre maps to the origin of the root plane, so the
    // root must end within 0.1 of it.
    frames.f.pointer.touchDX = 0.05f;
    for (int i = 0; i < 60; ++i)
        r.Step(frames.Next(), 1.0f);
    EXPECT_LT(
        std::hypot(r.Roots()[std::size_t(dragged)].position.x, r.Roots()[std::size_t(dragged)].position.y),
        0.1f);
    frames.f.pointer.flag = 0;
    r.Step(frames.Next(), 1.0f);
    // The three taps left mode 0, and this travelling press must not move it on.
    EXPECT_EQ(r.ColourMode(), 0);
}

TEST(NewtonModel, StrikesKickRingAndStartCollisions) {
    NewtonBasinsRenderer r(5);
    Frames frames;
    for (int i = 0; i < 300; ++i) // 10 s: past the first 8 s without collisions
        r.Step(frames.Next(), 1.0f);
    const NewtonCollision before = r.CollisionState();
    // Cleared so that the length measured below comes from this one strike and not from earlier
    // kicks.
    r.MutableRoots()[2].kickTarget = {};
    r.Strike(2, 64, 0.5f, 1);
    const float first = std::hypot(r.Roots()[2].kickTarget.x, r.Roots()[2].kickTarget.y);
    // 0.95 x 0.075 = 0.07125; the near strike below gets 0.95 x 0.032 = 0.0304 from the same
    // level.
    EXPECT_NEAR(first, (0.6f + 0.35f) * 0.075f, 1e-5);
    // Pitch 64 is 4 semitones above a multiple of 12, so the drift target is 4 / 12 - 0.5, about
    // -0.167.
    EXPECT_NEAR(r.Roots()[2].hueDriftTarget, 4 / 12.0f - 0.5f, 1e-6);

    // A second strike at the same clock is "near": a smaller kick and a weaker ring.
    r.MutableRoots()[2].kickTarget = {};
    r.Strike(2, 64, 0.5f, 1);
    EXPECT_NEAR(std::hypot(r.Roots()[2].kickTarget.x, r.Roots()[2].kickTarget.y), 0.95f * 0.032f, 1e-5);
    // Level 0.5 gives 0.4 + 0.6 x 0.5 = 0.7, times 0.6 for the first strike and 0.3 for the near
    // one: 0.42 and 0.21. No step has run since, so age 0 picks out the rings of these two
    // strikes.
    int weak = 0, strong = 0;
    for (const NewtonRing& ring : r.Rings()) {
        weak += std::fabs(ring.amplitude - 0.7f * 0.3f) < 1e-5f && ring.age == 0;
        strong += std::fabs(ring.amplitude - 0.7f * 0.6f) < 1e-5f && ring.age == 0;
    }
    EXPECT_EQ(weak, 1);
    EXPECT_EQ(strong, 1);
    EXPECT_EQ(r.CollisionState(), before) << "near strikes start no collision";

    // Indices just outside the five roots. They carry no expectation of their own; the test must
    // simply get past them.
    r.Strike(-1, 60, 1, 1);
    r.Strike(5, 60, 1, 1);
    // A third of a second passes, so the next strike no longer falls on the same clock value as
    // the earlier ones.
    for (int i = 0; i < 10; ++i)
        r.Step(frames.Next(), 1.0f);
    // A collision may already be under way by now, and then there is nothing to start. Either way
    // one must finish in the loop below.
    if (r.CollisionState() == NewtonCollision::kIdle) {
        r.Strike(1, 60, 1.0f, 1);
        EXPECT_EQ(r.CollisionState(), NewtonCollision::kApproaching);
    }
    const int collisions = r.CollisionCount();
    // 200 steps are about 6.7 s, a little over the time-out. The loop ends on the step that raises
    // the count, so the state read next is the one just after the meeting.
    for (int i = 0; i < 200 && r.CollisionCount() == collisions; ++i)
        r.Step(frames.Next(), 1.0f);
    EXPECT_EQ(r.CollisionCount(), collisions + 1) << "the pair meets or times out within 6 s";
    EXPECT_EQ(r.CollisionState(), NewtonCollision::kCooling);
    // 100 steps are about 3.3 s, just past the cooling time.
    for (int i = 0; i < 100; ++i)
        r.Step(frames.Next(), 1.0f);
    EXPECT_EQ(r.CollisionState(), NewtonCollision::kIdle) << "cooled after 3 s";
}

TEST(NewtonModel, NineRingsOverwriteTheOldest) {
    NewtonBasinsRenderer r(1);
    for (int i = 0; i < 9; ++i)
        r.Strike(0, 60, float(i) / 10, 1);
    // Ring slot 0 holds the ninth strike (level 0.8, near): (0.4 + 0.48) * 0.3.
    EXPECT_NEAR(r.Rings()[0].amplitude, 0.88f * 0.3f, 1e-5);
    // The second strike has level 0.1 and is near the first: (0.4 + 0.06) x 0.3 = 0.138. It shows
    // that the ninth strike replaced slot 0 alone.
    EXPECT_NEAR(r.Rings()[1].amplitude, 0.46f * 0.3f, 1e-5);
}

TEST(NewtonModel, LevelsMoveTheirRootsAndRestingGlowStays) {
    NewtonBasinsRenderer r(11);
    Frames frames;
    float lo = 1, hi = 0;
    // Twenty seconds without notes, enough for the wobble to show its range over all the roots.
    for (int i = 0; i < 600; ++i) {
        r.Step(frames.Next(), 1.0f);
        for (const NewtonRoot& root : r.Roots()) {
            lo = std::min(lo, root.brightness);
            hi = std::max(hi, root.brightness);
        }
    }
    EXPECT_GE(lo, 0.04f);
    EXPECT_LE(hi, 0.23f);
    EXPECT_GT(hi - lo, 0.02f) << "the resting glow wobbles";

    frames.f.notes.count = 2;
    frames.f.notes.notes[0] = {1, 1, 60, 0.9f, 1}; // slot 1
    frames.f.notes.notes[1] = {7, 1, 64, 0.5f, 1}; // slot 7 counts only in the mean
    for (int i = 0; i < 90; ++i)
        r.Step(frames.Next(), 1.0f);
    // After 3 s the followers have settled. Root 1 takes the level of slot 1, root 4 the mean of
    // both notes, (0.9 + 0.5) / 2 = 0.7, and root 0 has no note.
    EXPECT_NEAR(r.Roots()[1].energy, 0.9f, 0.01f);
    EXPECT_NEAR(r.Roots()[4].energy, 0.7f, 0.01f);
    EXPECT_LT(r.Roots()[0].energy, 0.01f);
    EXPECT_GT(r.Roots()[1].brightness, 0.8f);
}

TEST(NewtonModel, AdaptIterationRangeSetsTheBorderWindow) {
    NewtonBasinsRenderer r(2);
    // Read before any step, so a new renderer must already hold a window within these limits.
    const float lo = r.BorderLow(), span = r.BorderSpan();
    EXPECT_GE(lo, 1.5f);
    EXPECT_LE(lo, 8.0f);
    EXPECT_GE(span, 8.0f);
    EXPECT_LE(span, 22.0f);
    // Roots stacked far outside the window: a five-fold root, which Newton approaches only by a
    // factor 0.8 a step, so no probe point converges within 34 steps and the window holds.
    for (NewtonRoot& root : r.MutableRoots())
        root.position = {5.0f, 5.0f};
    r.AdaptIterationRange(1.0f);
    EXPECT_EQ(r.BorderLow(), lo);
    EXPECT_EQ(r.BorderSpan(), span);
}

class NewtonBasinsTest : public qvtest::SkinRenderFixture {};

TEST_F(NewtonBasinsTest, DrawsWashedBasinsWithInk) {
    NewtonBasinsRenderer r(4);
    qvtest::SkinFrames frames(46);
    ASSERT_TRUE(RenderFrames(r, frames, 3)) << r.StatusText();
    const qvtest::SkinImageStats s = Stats();
    EXPECT_GT(s.mean, 0.5) << "a paper ground";
    EXPECT_GT(s.range, 0.3) << "dark ink borders";
}

} // namespace
