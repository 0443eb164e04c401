/*
 * Tests the ripple list behind the cloth first, then the wireframe drawn from it. Touches passed
 * to Advance add ripples, each Advance ages them, and old ones are dropped by age or when the list
 * is full. The two drawing tests check brightness bounds and a stored reference image.
 */
#include "skins/simulations/cloth_mesh_renderer.h"

#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

namespace {

class ClothMeshTest : public qvtest::SkinRenderFixture {};

FrameContext At(float x, float y, bool down) {
    FrameContext f;
    f.input.flag = down ? 1 : 0;
    f.input.touchX = x;
    f.input.touchY = y;
    return f;
}

TEST(ClothModelTest, TwentyFirstRippleReplacesTheOldest) {
    std::vector<ClothRipple> ripples;
    // Fills the list to its limit, ageing all ripples after each addition, so the first would
    // normally be the oldest.
    for (int i = 0; i < kMaxClothRipples; ++i) {
        AddClothRipple(ripples, float(i), 0, 1);
        for (ClothRipple& r : ripples)
            r.age += 0.01f;
    }
    ripples[5].age = 1.0f; // the oldest is not the first in the list
    AddClothRipple(ripples, 99, 0, 1);
    ASSERT_EQ(ripples.size(), std::size_t(kMaxClothRipples));
    for (const ClothRipple& r : ripples)
        EXPECT_NE(r.x, 5.0f);
    // Ripple 5 is gone, the first one remains and the new one is at the end, so the victim is
    // chosen by age and not by position.
    EXPECT_EQ(ripples.front().x, 0.0f);
    EXPECT_EQ(ripples.back().x, 99.0f);
}

TEST(ClothModelTest, TouchesDropRipplesEveryFourHundredths) {
    // Distance is measured from the last ripple: 0.05 passes the spacing of 0.04, 0.03 does not.
    // Lifting forgets that point, so a new press at the same place counts again.
    const struct {
        const char* what;
        std::vector<FrameContext> frames;
        std::size_t ripples;
    } kCases[] = {
        {"held still", {At(0.5f, 0.5f, true), At(0.5f, 0.5f, true), At(0.5f, 0.5f, true)}, 1},
        {"moved 0.05", {At(0.5f, 0.5f, true), At(0.55f, 0.5f, true)}, 2},
        {"moved 0.03", {At(0.5f, 0.5f, true), At(0.53f, 0.5f, true)}, 1},
        {"lifted and pressed again", {At(0.5f, 0.5f, true), At(0.5f, 0.5f, false), At(0.5f, 0.5f, true)}, 2},
    };
    for (const auto& c : kCases) {
        // A new renderer per case, as the last touch and the ripples carry over between frames.
        ClothMeshRenderer r;
        for (const FrameContext& f : c.frames)
            r.Advance(f);
        EXPECT_EQ(r.Ripples().size(), c.ripples) << c.what;
    }
}

TEST(ClothModelTest, RipplesAgeByAtMostASixtiethAndLiveOneAndAHalfSeconds) {
    ClothMeshRenderer r;
    r.Advance(At(0.5f, 0.5f, true));
    FrameContext slow = At(0.5f, 0.5f, false);
    // Four times the longest step a ripple takes, so the age after this frame shows the limit of
    // 1/60 s.
    slow.delta = 1 / 15.0f;
    r.Advance(slow);
    EXPECT_NEAR(r.Ripples()[0].age, 1 / 60.0f, 1e-6);
    int frames = 1;
    // The bound of 200 ends the loop even if the ripple is not removed. Ninety steps of 1/60 s
    // only reach 1.5 s; the 91st passes it.
    while (!r.Ripples().empty() && frames < 200) {
        r.Advance(slow);
        ++frames;
    }
    EXPECT_EQ(frames, 91) << "removed in the frame its age passes 1.5 s";
}

TEST_F(ClothMeshTest, DrawsTheWireframe) {
    ClothMeshRenderer r;
    qvtest::SkinFrames frames(36);
    ASSERT_TRUE(RenderFrames(r, frames, 3)) << r.StatusText();
    const qvtest::SkinImageStats s = Stats();
    EXPECT_GT(s.mean, 0.05);
    EXPECT_LT(s.mean, 0.6);
    EXPECT_GT(s.litShare, 0.1);
}

TEST_F(ClothMeshTest, WireframeMatchesItsReference) {
    ClothMeshRenderer r;
    qvtest::SkinFrames frames(36);
    // A touch slightly above the middle, set before the first frame and left in place for all
    // twelve, which keeps the image repeatable.
    frames.pointer.flag = 1;
    frames.pointer.touchX = 0.5f;
    frames.pointer.touchY = 0.4f;
    ASSERT_TRUE(RenderFrames(r, frames, 12)) << "a ripple spreads from the touch";
    EXPECT_TRUE(qvtest::MatchesReference(*surface, QV_SKINS_REFERENCE_DIR, "cloth_mesh"));
}

} // namespace
