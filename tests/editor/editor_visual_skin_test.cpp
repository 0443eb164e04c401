// The editor's skin layer: the visual drawn into the hero rect, and its renderers released with the
// context current when the skin changes on a press or the editor goes.
#include "editor/editor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "framework/plugin_base.h"
#include "skins/framework/skin_dispatcher.h"
#include "tests/gfx/render_test_support.h"

namespace {

struct SkinPlugin final : qvf::PluginBase {
    SkinPlugin() : PluginBase(qvf::InstanceInfo{}, Config()) {}
    static qvf::PluginConfig Config() {
        qvf::PluginConfig c;
        c.paramCount = qvskia::kParamCount;
        return c;
    }
    void ProcessBlock(double**, double**, int) override {}
    // A name missing from this map reads as 0.0 through the bridge, so this entry is what selects
    // skin 5.
    std::map<std::string, double> values{{"__visualSkin", 5}};
    EditorBridge Bridge() {
        EditorBridge b;
        b.plugin = this;
        b.userData = this;
        // The lambda captures nothing and reaches the plugin through self, which is the userData
        // set just above.
        b.getValueByName = [](void* self, const char* name, int) {
            auto& v = static_cast<SkinPlugin*>(self)->values;
            const auto it = v.find(name);
            return it != v.end() ? it->second : 0.0;
        };
        return b;
    }
};

// Counts its own destruction.
class CountedRenderer final : public SkinRenderer {
public:
    // The counter is borrowed and is written in the destructor, so it must outlive the renderer.
    explicit CountedRenderer(int* destroyed) : destroyed_(destroyed) {}
    ~CountedRenderer() override { ++*destroyed_; }

protected:
    bool Step(gfx::Canvas*, const gfx::Rect&, const SkinFrame&) override { return true; }
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame&) override {
        canvas->DrawRect(rect, gfx::Paint(0xFF2050A0));
        return true;
    }

private:
    int* destroyed_;
};

class EditorVisualSkinTest : public qvtest::RenderTest {};

TEST_F(EditorVisualSkinTest, TheLayerDrawsTheSelectedSkinAndTheEditorReleasesIt) {
    SkinPlugin plugin;
    // Declared outside the inner block because the editor's teardown at the end of that block
    // still increments it.
    int destroyed = 0;
    {
        qvskia::Editor editor(plugin.Bridge(), 1280, 760);
        auto surface = MakeSurface(120, 80);
        ASSERT_TRUE(surface);
        const gfx::Rect rect = gfx::Rect::MakeWH(120, 80);
        editor.DrawVisualSkinLayer(surface->GetCanvas(), rect, 0);
        surface->GetCanvas()->Flush();
        VisualSkinState& state = editor.visualLayer.State();
        EXPECT_EQ(state.currentSkin, 5);
        EXPECT_TRUE(state.skinDrawn) << "Ripple Tank is built: " << state.statusText;
        // Swaps the renderer in the active skin's slot for the counting one, so the next draw and
        // the skin change act on an object the test can watch.
        state.ReplaceRenderer(SkinSlot::kRipple, std::make_unique<CountedRenderer>(&destroyed));
        editor.DrawVisualSkinLayer(surface->GetCanvas(), rect, 0);
        surface->GetCanvas()->Flush();
        EXPECT_TRUE(state.skinDrawn);
        editor.ActivateVisualSkin(5); // the same skin keeps its renderer
        EXPECT_EQ(destroyed, 0);
        // Going from 5 to 9 releases the old renderer during the call, without waiting for another
        // draw: the count goes from 0 to 1.
        editor.ActivateVisualSkin(9);
        EXPECT_EQ(destroyed, 1);
        // Gives the editor a second counted renderer to hold, so that leaving the block takes the
        // count from 1 to 2.
        state.ReplaceRenderer(SkinSlot::kFrost, std::make_unique<CountedRenderer>(&destroyed));
    }
    EXPECT_EQ(destroyed, 2) << "the editor's teardown releases the renderer it holds";
}

} // namespace
