/*
 * Renders the whole editor shell off screen, with a plug-in behind it that processes nothing, and
 * compares the picture with a stored reference.
 */
#include "editor/editor.h"

#include <gtest/gtest.h>

#include "framework/plugin_base.h"
#include "tests/gfx/render_test_support.h"

namespace {

struct ShellPlugin final : qvf::PluginBase {
    ShellPlugin() : PluginBase(qvf::InstanceInfo{}, Config()) {}
    // Static because it runs while the base class is being constructed, before this object is
    // complete.
    static qvf::PluginConfig Config() {
        qvf::PluginConfig c;
        c.paramCount = qvskia::kParamCount;
        return c;
    }
    void ProcessBlock(double**, double**, int) override {}
};

class EditorShellRenderTest : public qvtest::RenderTest {};

// The shell's sections at the design size, drawn at a quarter scale to keep the reference small.
TEST_F(EditorShellRenderTest, DrawsTheSectionsOfTheMainView) {
    // Declared before the editor so that it is destroyed after it, since the editor's bridge holds
    // its address.
    ShellPlugin plugin;
    EditorBridge bridge;
    bridge.plugin = &plugin;
    // A quarter of 1280 x 760 is the 320 x 190 checked below.
    bridge.screenScale = PackScreenScale(0.25f);
    qvskia::Editor editor(bridge, 1280, 760);
    int window = 0;
    editor.window = &window;
    ASSERT_TRUE(editor.OpenGraphics());
    qvg::Graphics* g = editor.GetUI();
    ASSERT_TRUE(g->AttachOffscreenSurface(ctx_));
    editor.IdleTick();
    ASSERT_TRUE(g->Draw());
    EXPECT_EQ(g->GetSurface()->Width(), 320);
    EXPECT_EQ(g->GetSurface()->Height(), 190);
    EXPECT_TRUE(qvtest::MatchesReference(*g->GetSurface(), QV_EDITOR_REFERENCE_DIR, "editor_shell"));
}

} // namespace
