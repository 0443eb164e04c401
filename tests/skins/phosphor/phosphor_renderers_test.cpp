// The phosphor skins drawn headless for a few frames from a sine on the scope lists.
#include "skins/phosphor/harmonograph_renderer.h"
#include "skins/phosphor/phosphor_trace_kit.h"
#include "skins/phosphor/rosette_renderer.h"
#include "skins/phosphor/scope_renderer.h"
#include "skins/phosphor/seismograph_renderer.h"
#include "skins/phosphor/spectrograph_renderer.h"
#include "skins/phosphor/spiral_bloom_renderer.h"
#include "skins/phosphor/trace_renderer.h"

#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Feed builds the samples, Draw runs a renderer over frames 1/30 s apart, and the tests then read
// statistics or raw pixels from the fixture's surface. The surface holds just the last frame,
// because Draw clears it before each one; whatever survives from earlier frames has to come from
// the renderer itself.
class PhosphorRendererTest : public qvtest::SkinRenderFixture {
protected:
    // A sine on both scope lists and a note in slot 0.
    void Feed(qvtest::SkinFrames& frames) {
        // Cleared first, so a second Feed replaces the samples instead of appending another 512.
        pairs.clear();
        for (int i = 0; i < 512; ++i) {
            // Five whole periods fit in the 512 samples, so the end of the list runs on into its
            // start without a jump. Paired with the cosine below, the points lie on a circle of
            // radius 0.5 when read as x and y.
            const float v = 0.5f * std::sin(6.2831853f * 5 * float(i) / 512);
            const float w = 0.5f * std::cos(6.2831853f * 5 * float(i) / 512);
            pairs.push_back({v, w});
        }
        frames.SetNote(0, 1, 64, 0.8f);
    }
    bool Draw(SkinRenderer& r, int skin, int count) {
        qvtest::SkinFrames frames(skin);
        Feed(frames);
        // Counts from 1, so the first frame is at 1/30 s. The first Render that returns false ends
        // the run, and the caller can then print the renderer's StatusText.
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
    } kCases[] = {
        {37, std::make_unique<ScopeRenderer>()},        {41, std::make_unique<OscilloscopeRenderer>()},
        {38, std::make_unique<TraceRenderer>()},        {40, std::make_unique<SeismographRenderer>()},
        {11, std::make_unique<HarmonographRenderer>()}, {42, std::make_unique<RosetteRenderer>()},
        {14, std::make_unique<SpiralBloomRenderer>()}};
    // ASSERT leaves the test when a renderer cannot draw, as its pixels would mean nothing; the
    // EXPECT bounds let the remaining skins run and name the skin number that missed.
    for (const auto& c : kCases) {
        ASSERT_TRUE(Draw(*c.renderer, c.skin, 4)) << c.skin << ": " << c.renderer->StatusText();
        const qvtest::SkinImageStats s = Stats();
        EXPECT_GT(s.mean, 0.04) << c.skin;
        EXPECT_LT(s.mean, c.skin == 42 ? 0.7 : 0.6) << c.skin; // the Rosette's ground is teal
        EXPECT_GT(s.range, 0.3) << c.skin;
        EXPECT_GT(s.litShare, 0.01) << c.skin;
    }
}

TEST_F(PhosphorRendererTest, SpectrographColumnsArriveAtTheRightEdge) {
    // 32 columns of 256: the newest eighth of the width lit, the rest still the ramp's dark end.
    SpectrographRenderer r;
    ASSERT_TRUE(Draw(r, 39, 32)) << r.StatusText();
    const std::vector<unsigned char> px = Pixels();
    // Highest luma over the full height in columns x0 up to but not including x1. A maximum is
    // enough here: one lit bin in a column counts, wherever it sits vertically.
    const auto brightest = [&](int x0, int x1) {
        double most = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = x0; x < x1; ++x)
                most = std::max(most, qvtest::SkinLuma(&px[std::size_t((y * kWidth + x) * 4)]));
        return most;
    };
    EXPECT_GT(brightest(kWidth - 10, kWidth), 0.4) << "the sine's bin";
    // After 32 of 256 columns the written part begins at 7/8 of the width, so the left half is
    // well clear of it.
    EXPECT_LT(brightest(0, kWidth / 2), 0.2) << "no columns written there yet";
}

TEST_F(PhosphorRendererTest, EmptyRectOrNoCanvasDrawsNothing) {
    ScopeRenderer r;
    qvtest::SkinFrames frames(37);
    // One bad argument at a time: here the canvas is good and the width is 0, in the next call the
    // rect is good and the canvas is null.
    EXPECT_FALSE(r.Render(surface->GetCanvas(), gfx::Rect::MakeWH(0, 10), frames.At(0.1)));
    EXPECT_FALSE(r.Render(nullptr, gfx::Rect::MakeWH(10, 10), frames.At(0.2)));
}

TEST_F(PhosphorRendererTest, TrailPresentFitsTheSquareFieldAndToneMapsIt) {
    // A trail of 1.8 everywhere shown in a rect twice as wide as high: the middle 46 % of the width
    // gets (1 - e^-1.8)^2 = 0.69 added to the ground, the sides only the ground.
    qvskia::phosphor::TrailField trail;
    ASSERT_TRUE(trail.Ensure(surface->GetCanvas(), 8, nullptr));
    trail.surfaces[0]->GetCanvas()->Clear(gfx::Color4f{1.8f, 1.8f, 1.8f, 1.0f}); // stored premultiplied
    auto wide = MakeSurface(200, 100);
    gfx::Canvas* canvas = wide->GetCanvas();
    const gfx::Rect rect = gfx::Rect::MakeWH(200, 100);
    qvskia::phosphor::FillPhosphorBackground(canvas, rect);
    trail.Present(canvas, rect);
    const std::vector<unsigned char> px = qvtest::ReadRgba(*wide);
    // Four bytes per pixel and 200 pixels per row; the + 1 picks green, scaled to 0..1.
    const auto green = [&](int x, int y) { return px[std::size_t((y * 200 + x) * 4 + 1)] / 255.0; };
    const double lit = (0.04 + 0.69), ground = 0.04;
    EXPECT_NEAR(green(100, 50), lit, 0.03);
    // The lit field runs from about x = 54 to 146, so x = 60 lies 6 px inside its edge and x = 50
    // below lies 4 px outside. Together they pin the width of the square, not just its presence.
    EXPECT_NEAR(green(60, 50), lit, 0.03); // 0.46 x 200 / 2 = 46 px each side of the centre
    EXPECT_NEAR(green(50, 50), ground, 0.02);
    EXPECT_NEAR(green(5, 10), ground, 0.02);
    EXPECT_NEAR(green(195, 90), ground, 0.02);
}

TEST_F(PhosphorRendererTest, ARepeatedFrameTimeDecaysTheTrailOnce) {
    HarmonographRenderer r;
    qvtest::SkinFrames frames(11);
    Feed(frames);
    const gfx::Rect rect = gfx::Rect::MakeWH(kWidth, kHeight);
    SkinFrame f = frames.At(1 / 30.0);
    frames.phosphor.scopeA = pairs;
    frames.phosphor.detailSize = 16;
    ASSERT_TRUE(r.Render(surface->GetCanvas(), rect, f)) << r.StatusText();
    // Taken after the first Render. The second call passes the same frame with the same time, so a
    // further decay step would show as a change of this index.
    const int current = r.Trail().current;
    ASSERT_TRUE(r.Render(surface->GetCanvas(), rect, f));
    EXPECT_EQ(r.Trail().current, current) << "the same time steps nothing";
    EXPECT_EQ(r.Trail().edge, 32);
    EXPECT_TRUE(r.StatusText().empty());
    // The whole string is compared, so text behind any of the five names, or targets that are not
    // ready, fails the test.
    EXPECT_EQ(r.Status(), "halo: ; deposit: ; blend: ; decay: ; present: ; targets=ready");
}

} // namespace
