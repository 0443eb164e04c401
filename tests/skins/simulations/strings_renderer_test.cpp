/*
 * Checks how grains, touches and note onsets excite the strings, mostly by advancing the model
 * with hand-made frames and reading single strings back. The string count is passed to each
 * Advance, and the strings keep ringing between calls, so the drag test depends on the order of
 * its touches. The last test renders a sounding note and checks brightness and contrast.
 */
#include "skins/simulations/strings_renderer.h"

#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

namespace {

class StringsRendererTest : public qvtest::SkinRenderFixture {};

FrameContext Touching(float x, float speed = 0) {
    FrameContext f;
    f.input.flag = 1;
    f.input.touchX = x;
    f.input.speed = speed;
    return f;
}

TEST(StringsModelTest, CountFollowsDetail) {
    const struct {
        // The count changes just above 128 and just above 192, so both sides of each limit are
        // listed.
        int detail, strings;
    } kCases[] = {{256, 64}, {193, 64}, {192, 48}, {160, 48}, {129, 48}, {128, 36}, {1, 36}};
    for (const auto& c : kCases)
        EXPECT_EQ(LooseStringCount(c.detail), c.strings) << c.detail;
}

TEST(StringsModelTest, AtMostSixGrainsPluckAFrame) {
    StringsRenderer r;
    FrameContext f;
    f.particles.resize(40);
    for (FrameParticle& g : f.particles)
        g.amplitude = 0.5f;
    r.Advance(f, 64);
    int plucked = 0;
    // Several grains may pluck the same string, so the test asks for one to six ringing strings,
    // not exactly six.
    for (int i = 0; i < 64; ++i)
        plucked += r.String(i).amplitude > 0 ? 1 : 0;
    EXPECT_GE(plucked, 1);
    EXPECT_LE(plucked, 6);
}

TEST(StringsModelTest, TouchPlucksNeighboursOnceAsTheFingerEnters) {
    StringsRenderer r;
    // 0.001 * 64 is 0.064, which falls in string 0.
    r.Advance(Touching(0.001f), 64);
    EXPECT_FLOAT_EQ(r.String(0).amplitude, 1.4f * 0.4f);
    for (int d = 1; d <= 3; ++d)
        EXPECT_GT(r.String(d).amplitude, 0) << d;
    EXPECT_EQ(r.String(4).amplitude, 0) << "three neighbours only, none to the left of string 0";

    // Back and forth within string 10 plucks it once; entering 11 and returning plucks 10 again.
    StringsRenderer drag;
    drag.Advance(Touching(10.2f / 64), 64);
    const float first = drag.String(10).amplitude;
    drag.Advance(Touching(10.8f / 64), 64);
    drag.Advance(Touching(10.3f / 64), 64);
    EXPECT_LT(drag.String(10).amplitude, first) << "rings down, not re-plucked";
    drag.Advance(Touching(11.5f / 64), 64);
    drag.Advance(Touching(10.5f / 64), 64);
    // A new pluck brings the string back to the same amplitude instead of adding to what still
    // rings.
    EXPECT_FLOAT_EQ(drag.String(10).amplitude, first);
}

TEST(StringsModelTest, OnsetsAndTouchStayWithinTheirLimits) {
    StringsRenderer r;
    FrameContext f = Touching(0.5f, 50);
    NoteOnset loud;
    loud.pitch = 60;
    loud.velocity = 1;
    f.onsets.push_back(loud);
    r.Advance(f, 64);
    // Pitch 60 is expected at the middle of the 64 strings, index 32, where the touch at 0.5 lies
    // too. Both excite one string, so its glow must stop at 1 and its amplitude at 1.4 despite the
    // fast finger.
    const int noteString = int(64 * 0.5f);
    EXPECT_FLOAT_EQ(r.String(noteString).glow, 1.0f);
    EXPECT_LE(r.String(noteString).amplitude, 1.4f);
    EXPECT_GE(r.String(noteString).amplitude, 0.7f);
}

TEST_F(StringsRendererTest, DrawsLitStrings) {
    StringsRenderer r;
    qvtest::SkinFrames frames(35);
    frames.SetNote(0, 1, 60, 1);
    ASSERT_TRUE(RenderFrames(r, frames, 3)) << r.StatusText();
    const qvtest::SkinImageStats s = Stats();
    EXPECT_GT(s.mean, 0.03);
    EXPECT_LT(s.mean, 0.4);
    EXPECT_GT(s.range, 0.1);
}

} // namespace
