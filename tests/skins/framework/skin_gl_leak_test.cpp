// Switching skins releases every GPU object a renderer made: textures, framebuffers and programs
// are counted before and after a pass through all 49 skins and back.
#include "skins/framework/skin_dispatcher.h"
#include "skins/framework/skin_gpu_helpers.h"

#include "gfx/gl_api.h"
#include "tests/gfx/render_test_support.h"

#include <gtest/gtest.h>

namespace {

struct GlObjectCounts {
    int textures = 0;
    int framebuffers = 0;
    int programs = 0;
    bool operator==(const GlObjectCounts&) const = default;
};

// GL hands out names counting up from 1; a name in use answers true to its glIs* query.
GlObjectCounts CountGlObjects() {
    constexpr GLuint kNames = 20000;
    GlObjectCounts c;
    for (GLuint name = 1; name <= kNames; ++name) {
        c.textures += glIsTexture(name) ? 1 : 0;
        c.framebuffers += glIsFramebuffer(name) ? 1 : 0;
        c.programs += glIsProgram(name) ? 1 : 0;
    }
    return c;
}

// Holds a half-float field pair, as the simulation renderers do.
class FieldRenderer final : public SkinRenderer {
protected:
    bool Step(gfx::Canvas* canvas, const gfx::Rect&, const SkinFrame&) override {
        if (!current) {
            qvskia::skin::MakeF16Surface(current, canvas->GetSurface(), 32, 32);
            qvskia::skin::MakeF16Surface(next, canvas->GetSurface(), 32, 32);
        }
        return current && next;
    }
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame&) override {
        std::swap(current, next);
        current->GetCanvas()->Clear(gfx::Color(0xFF102030));
        canvas->DrawImageRect(current->MakeImageSnapshot().get(), gfx::Rect::MakeWH(32, 32), rect);
        return true;
    }

private:
    std::shared_ptr<gfx::Surface> current, next;
};

class SkinGlLeakTest : public qvtest::RenderTest {
protected:
    void DrawAll(VisualSkinState& state, bool withFieldRenderers) {
        gfx::Canvas* canvas = surface->GetCanvas();
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < 49; ++i) {
                const int skin = pass == 0 ? i : 48 - i;
                if (withFieldRenderers && SkinSlotOf(skin)) {
                    state.SelectSkin(skin);
                    state.ReplaceRenderer(*SkinSlotOf(skin), std::make_unique<FieldRenderer>());
                }
                input.time += 1.0 / 30.0;
                DrawVisualSkin(canvas, gfx::Rect::MakeWH(320, 200), input, skin, &state);
                canvas->Flush();
            }
        }
        state.SelectSkin(kReleaseAllSkins); // as the editor's teardown does
        ctx_->Finish();
    }
    std::shared_ptr<gfx::Surface> surface;
    VisualFrameInput input;
};

TEST_F(SkinGlLeakTest, SwitchingThroughEverySkinLeaksNoGlObject) {
    surface = MakeSurface(320, 200);
    ASSERT_TRUE(surface);
    input.Reset();
    VisualSkinState state;
    state.rasterCanvas = true; // skin 4 also makes its bounded offscreen
    // Warm: the canvas's cached programs, the glyph atlas and shared effects exist after this.
    DrawAll(state, true);
    DrawAll(state, false);
    const GlObjectCounts before = CountGlObjects();
    DrawAll(state, false);
    DrawAll(state, true);
    const GlObjectCounts after = CountGlObjects();
    EXPECT_EQ(after.textures, before.textures);
    EXPECT_EQ(after.framebuffers, before.framebuffers);
    EXPECT_EQ(after.programs, before.programs);
    EXPECT_GT(before.programs, 0);
}

} // namespace
