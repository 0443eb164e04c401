#pragma once
// Draws a skin renderer headless for a few frames stepped by hand and measures the picture.
#include "tests/gfx/render_test_support.h"
#include "tests/support/skin_frames.h"
#include "tests/support/skin_image_stats.h"

#include <memory>
#include <vector>

namespace qvtest {

class SkinRenderFixture : public RenderTest {
protected:
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 64;

    void SetUp() override {
        RenderTest::SetUp();
        surface = MakeSurface(kWidth, kHeight);
    }
    // Draws frame `time` of the frames into the whole surface.
    bool Render(SkinRenderer& renderer, SkinFrames& frames, double time) {
        surface->GetCanvas()->Clear(gfx::Color(0xff000000));
        return renderer.Render(surface->GetCanvas(), gfx::Rect::MakeWH(kWidth, kHeight), frames.At(time));
    }
    // Draws frames 1..count at 30 a second; false at the first failed draw.
    bool RenderFrames(SkinRenderer& renderer, SkinFrames& frames, int count) {
        for (int i = 1; i <= count; ++i)
            if (!Render(renderer, frames, i / 30.0))
                return false;
        return true;
    }
    std::vector<unsigned char> Pixels() { return ReadRgba(*surface); }
    SkinImageStats Stats() { return MeasureSkinImage(Pixels()); }

    std::shared_ptr<gfx::Surface> surface;
};

} // namespace qvtest
