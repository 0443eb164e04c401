// The phosphor skins drawn headless for a few frames from a sine on the scope lists.
#include "skins/phosphor/scope_renderer.h"
#include "skins/phosphor/seismograph_renderer.h"
#include "skins/phosphor/trace_renderer.h"

#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

class PhosphorRendererTest : public qvtest::SkinRenderFixture {
protected:
    // A sine on both scope lists and a note in slot 0.
    void Feed(qvtest::SkinFrames& frames) {
        pairs.clear();
        for (int i = 0; i < 512; ++i) {
            const float v = 0.5f * std::sin(6.2831853f * 5 * float(i) / 512);
            const float w = 0.5f * std::cos(6.2831853f * 5 * float(i) / 512);
            pairs.push_back({v, w});
        }
        frames.SetNote(0, 1, 64, 0.8f);
    }
    bool Draw(SkinRenderer& r, int skin, int count) {
        qvtest::SkinFrames frames(skin);
        Feed(frames);
        for (int i = 1; i <= count; ++i) {
            surface->GetCanvas()->Clear(gfx::Color(0xff000000));
            SkinFrame f = frames.At(i / 30.0);
            frames.phosphor.scopeA = pairs;
            frames.phosphor.scopeB = pairs;
            if (!r.Render(surface->GetCanvas(), gfx::Rect::MakeWH(kWidth, kHeight), f))
                return false;
        }
        return true;
    }
    std::vector<std::pair<float, float>> pairs;
};

TEST_F(PhosphorRendererTest, TraceSkinsDrawLitTracesOnTheGround) {
    const struct {
        int skin;
        std::unique_ptr<SkinRenderer> renderer;
    } kCases[] = {{37, std::make_unique<ScopeRenderer>()},
                  {41, std::make_unique<OscilloscopeRenderer>()},
                  {38, std::make_unique<TraceRenderer>()},
                  {40, std::make_unique<SeismographRenderer>()}};
    for (const auto& c : kCases) {
        ASSERT_TRUE(Draw(*c.renderer, c.skin, 4)) << c.skin << ": " << c.renderer->StatusText();
        const qvtest::SkinImageStats s = Stats();
        EXPECT_GT(s.mean, 0.04) << c.skin;
        EXPECT_LT(s.mean, 0.6) << c.skin;
        EXPECT_GT(s.range, 0.3) << c.skin;
        EXPECT_GT(s.litShare, 0.01) << c.skin;
    }
}

TEST_F(PhosphorRendererTest, EmptyRectOrNoCanvasDrawsNothing) {
    ScopeRenderer r;
    qvtest::SkinFrames frames(37);
    EXPECT_FALSE(r.Render(surface->GetCanvas(), gfx::Rect::MakeWH(0, 10), frames.At(0.1)));
    EXPECT_FALSE(r.Render(nullptr, gfx::Rect::MakeWH(10, 10), frames.At(0.2)));
}

} // namespace
