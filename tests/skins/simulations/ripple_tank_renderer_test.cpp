/*
 * Tests how sounding notes and the pointer become wave sources, and that the tank draws a varied
 * picture. Render advances the note envelopes and BuildSources turns them into a list, so frames
 * have to be rendered before the sources are checked. The list keeps an order: two ambient
 * sources, then the voices, then the touch.
 */
#include "skins/simulations/ripple_tank_renderer.h"

#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

namespace {

class RippleTankTest : public qvtest::SkinRenderFixture {};

constexpr float kScale = 1.0f;

TEST_F(RippleTankTest, SourcesFollowVoicesAndTouch) {
    RippleTankRenderer r;
    qvtest::SkinFrames frames(5);
    ASSERT_TRUE(Render(r, frames, 1 / 30.0)) << r.StatusText();
    EXPECT_EQ(r.BuildSources(frames.At(1 / 30.0), kScale).count, 2) << "silence: the two ambient sources";

    for (int slot = 0; slot < 6; ++slot)
        frames.SetNote(slot, slot + 1, 60.0f + float(slot), 0.8f);
    ASSERT_TRUE(RenderFrames(r, frames, 10));
    RippleSources s = r.BuildSources(frames.At(10 / 30.0), kScale);
    // Two ambient sources plus five voices. The first voice is therefore source 2, and slot 5 is
    // the one left out.
    EXPECT_EQ(s.count, 7) << "the first five voices in list order";
    // Pitch 60 gives 0.9 * 20 + 26 = 44.
    EXPECT_NEAR(s.source[2].wavenumber, (0.9f * 20 + 26) * kScale, 1e-4);
    EXPECT_GT(r.NoteEnvelope(5), 0.015f) << "the sixth voice sounds but gets no source";

    frames.pointer.flag = 1;
    frames.pointer.pressure = 1;
    frames.pointer.touchX = 0.2f;
    for (int i = 11; i <= 14; ++i)
        ASSERT_TRUE(Render(r, frames, i / 30.0));
    s = r.BuildSources(frames.At(14 / 30.0), kScale);
    ASSERT_EQ(s.count, 8) << "the press adds the eighth";
    EXPECT_FLOAT_EQ(s.source[7].x, 0.2f);
    EXPECT_FLOAT_EQ(s.source[7].decay, 3.6f * kScale);
}

TEST_F(RippleTankTest, ReleasedVoiceFadesAndLowPitchKeepsMinimumWavenumber) {
    RippleTankRenderer r;
    qvtest::SkinFrames frames(5);
    frames.SetNote(0, 1, 20.0f, 1.0f);
    ASSERT_TRUE(RenderFrames(r, frames, 20));
    RippleSources s = r.BuildSources(frames.At(20 / 30.0), kScale);
    ASSERT_EQ(s.count, 3);
    EXPECT_FLOAT_EQ(s.source[2].wavenumber, 14 * kScale) << "a low pitch gives the floor";

    frames.input.notes[0].active = 0;
    frames.input.notes[0].value = 0;
    const float before = r.NoteEnvelope(0);
    ASSERT_TRUE(Render(r, frames, 21 / 30.0));
    // One frame of 1/30 s multiplies the envelope by 1 - 2.6 / 30, about 0.913.
    EXPECT_NEAR(r.NoteEnvelope(0), before * (1 - 2.6f / 30), 1e-4) << "the slower release rate";
    int frame = 21;
    // From 1 the envelope needs about 47 frames to reach 0.015, so the limit of 200 only keeps a
    // voice that never fades from looping forever.
    while (r.NoteEnvelope(0) > 0.015f && frame < 200)
        ASSERT_TRUE(Render(r, frames, ++frame / 30.0));
    EXPECT_EQ(r.BuildSources(frames.At(frame / 30.0), kScale).count, 2) << "dropped at 0.015";
}

TEST_F(RippleTankTest, DrawsAWaveField) {
    RippleTankRenderer r;
    qvtest::SkinFrames frames(5);
    ASSERT_TRUE(RenderFrames(r, frames, 3));
    const qvtest::SkinImageStats s = Stats();
    EXPECT_GT(s.mean, 0.1);
    EXPECT_LT(s.mean, 0.7);
    EXPECT_GT(s.range, 0.3) << "crests and troughs";
}

TEST_F(RippleTankTest, FieldMatchesItsReference) {
    RippleTankRenderer r;
    qvtest::SkinFrames frames(5);
    ASSERT_TRUE(Render(r, frames, 2.0));
    EXPECT_TRUE(qvtest::MatchesReference(*surface, QV_SKINS_REFERENCE_DIR, "ripple_tank"));
}

} // namespace
