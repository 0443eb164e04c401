/*
 * Draws the cymatic basin into the fixture's surface and judges the pixels, by brightness
 * statistics or by the mean difference per byte between two frames. The basin is reached by three
 * routes: two painters called directly, the dispatcher with a VisualSkinState per picture, and
 * VisualSkinLayer, which gets its skin index from a bridge and its time from a clock. In the
 * dispatcher test both states are drawn to the same point before one of them gets a ripple, so the
 * ripple alone explains the change.
 */
#include "skins/canvas/cymatic_basin_painter.h"

#include "skins/framework/skin_dispatcher.h"
#include "skins/framework/visual_skin_layer.h"
#include "skins/framework/visual_skin_state.h"

#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

namespace {

class CymaticBasinPainterTest : public qvtest::SkinRenderFixture {
protected:
    VisualFrameInput Input(float level) {
        VisualFrameInput in;
        in.Reset();
        in.time = 3.0;
        in.level = level;
        for (int i = 0; i < kVisualWavePoints; ++i) {
            in.waveMono[std::size_t(i)] = 0.5f * std::sin(0.3f * float(i));
        }
        return in;
    }
};

TEST_F(CymaticBasinPainterTest, TheWaveEffectAndTheCanvasLinesBothPaintTheBasin) {
    const gfx::Rect r = gfx::Rect::MakeWH(kWidth, kHeight);
    surface->GetCanvas()->Clear(gfx::Color(0xFF000000));
    ASSERT_TRUE(DrawWaveShader(surface->GetCanvas(), r, Input(0.6f), kCymaticBasinSkinIndex, nullptr));
    const qvtest::SkinImageStats wave = Stats();
    EXPECT_GT(wave.mean, 0.04);
    EXPECT_GT(wave.range, 0.15) << "crests and troughs";

    // Without this clear the second statistics could still count pixels of the wave effect.
    surface->GetCanvas()->Clear(gfx::Color(0xFF000000));
    DrawCymaticBasinCanvas(surface->GetCanvas(), r, Input(0.6f));
    const qvtest::SkinImageStats lines = Stats();
    EXPECT_GT(lines.mean, 0.03);
    EXPECT_GT(lines.litShare, 0.05) << "the contour lines";
}

TEST_F(CymaticBasinPainterTest, TouchRipplesShowThroughTheDispatcher) {
    VisualSkinState calm, touched;
    const gfx::Rect r = gfx::Rect::MakeWH(kWidth, kHeight);
    VisualFrameInput in = Input(0.2f);
    // Both states get the same first frame at 3.0, so at 3.05 they differ in nothing but the
    // ripple.
    DrawVisualSkin(surface->GetCanvas(), r, in, kCymaticBasinSkinIndex, &calm);
    DrawVisualSkin(surface->GetCanvas(), r, in, kCymaticBasinSkinIndex, &touched);
    EXPECT_TRUE(calm.skinDrawn);
    in.time = 3.05;
    DrawVisualSkin(surface->GetCanvas(), r, in, kCymaticBasinSkinIndex, &calm);
    const auto before = Pixels();
    touched.waves.ripples[0] = {0.5f, 0.5f, 0.2f, 1.0f};
    touched.waves.strength = 1;
    DrawVisualSkin(surface->GetCanvas(), r, in, kCymaticBasinSkinIndex, &touched);
    const auto after = Pixels();
    double change = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        change += std::abs(int(before[i]) - int(after[i]));
    }
    EXPECT_GT(change / double(before.size()), 2.0) << "the ripple and its ring move the water";
}

// Through the editor's layer the basin is off the live frame, yet what it draws moves on with the
// clock: the water changes and a touch ripple ages and widens.
TEST_F(CymaticBasinPainterTest, TheLayersBasinMovesOnWithTheClock) {
    EditorBridge bridge;
    // The bridge names the basin as the chosen skin and answers 0 to other names. Going through
    // string_view compares the text, where == on the two pointers would not.
    bridge.getValueByName = [](void*, const char* name, int) {
        return std::string_view(name) == "__visualSkin" ? double(kCymaticBasinSkinIndex) : 0.0;
    };
    double clock = 5.0;
    VisualSkinLayer layer;
    // The clock is captured by reference, so assigning to it below moves the layer's time.
    layer.now = [&] { return clock; };
    const gfx::Rect r = gfx::Rect::MakeWH(kWidth, kHeight);
    layer.Draw(surface->GetCanvas(), r, bridge, {});
    // Set after the first draw, so the first picture has no ripple and the age runs from 0 through
    // the 0.5 s between the draws.
    layer.State().waves.ripples[0] = {0.5f, 0.5f, 0.0f, 1.0f};
    const auto first = Pixels();
    clock = 5.5;
    layer.Draw(surface->GetCanvas(), r, bridge, {});
    EXPECT_FLOAT_EQ(layer.State().waves.ripples[0].age, 0.5f);
    EXPECT_EQ(layer.Input().time, 0.0) << "the record itself stays";
    const auto later = Pixels();
    double change = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        change += std::abs(int(first[i]) - int(later[i]));
    }
    EXPECT_GT(change / double(first.size()), 2.0);
}

} // namespace
