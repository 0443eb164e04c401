// The widgets drawn headless and compared with small reference images.
#include <gtest/gtest.h>

#include "editor/widgets/auto_toggle.h"
#include "editor/widgets/button.h"
#include "editor/widgets/chain_badge.h"
#include "editor/widgets/chip.h"
#include "editor/widgets/contour_editor.h"
#include "editor/widgets/excitation_mode_selector.h"
#include "editor/widgets/knob.h"
#include "editor/widgets/mix_fader.h"
#include "editor/widgets/patch_selector.h"
#include "editor/widgets/ribbon.h"
#include "editor/widgets/segmented.h"
#include "editor/widgets/value_fader.h"
#include "editor/widgets/waveform.h"
#include "tests/editor/widget_fixture.h"
#include "tests/gfx/render_test_support.h"

namespace {

using qvtest::FakeEditor;

// Each test attaches widgets to the fake editor's graphics, sets their state, draws them onto a
// canvas of its own and compares that with a reference image by name. Changing a position, value
// or label here therefore changes the picture and calls for a new reference.
class WidgetRenderTest : public qvtest::RenderTest {
protected:
    ::testing::AssertionResult Matches(gfx::Surface& s, const std::string& name) {
        return qvtest::MatchesReference(s, QV_EDITOR_REFERENCE_DIR, name);
    }
    std::shared_ptr<gfx::Surface> Canvas(int w, int h) {
        // The surface is far smaller than the 1280 x 760 graphics the widgets are attached to, so
        // their rectangles have to fit w x h to be seen whole.
        auto s = MakeSurface(w, h);
        s->GetCanvas()->Clear(kBackground);
        return s;
    }
    static void DrawAll(FakeEditor& ed, gfx::Canvas& c) {
        // Draws in the order of attachment; where two controls overlap, the later one ends up on
        // top. Widgets that weren't attached aren't drawn.
        for (int i = 0; i < ed.UI().NControls(); ++i)
            ed.UI().GetControl(i)->Draw(c);
    }
    static constexpr gfx::Color kBackground = 0xFF0E0F11;
    FakeEditor ed;
};

TEST_F(WidgetRenderTest, KnobsAtRestHoveredAndModulated) {
    auto s = Canvas(360, 200);
    const double values[3] = {0, 0.5, 1};
    for (int i = 0; i < 6; ++i) {
        // Three 0..1 parameters at 0, 0.5 and 1: brightness, damping, position.
        const int param = 2 + i % 3;
        // Three columns 70 apart and two rows 98 apart: i = 4 gives x = 80, y = 102 and parameter
        // 3. Its lower edge is 102 + 96 = 198, just within the canvas height of 200.
        auto* k = ed.Attach<qvskia::Knob>(
            ed, gfx::Rect::MakeXYWH(10.0f + 70 * (i % 3), 4.0f + 98 * (i / 3), 70, 96), param);
        // Both rows share the three parameters, so a column shows the same value twice: at rest
        // above, hovered below.
        ed.SetParamPlain(param, values[i % 3]);
        k->SetMouseIsOver(i >= 3);
    }
    // A modulated knob: its ring shows the live value over the knob's own.
    ed.SetParamPlain(9, 0.3);
    auto* mod = ed.Attach<qvskia::Knob>(ed, gfx::Rect::MakeXYWH(240, 4, 110, 100), 9);
    // Indicators are looked up by modulation target, not by parameter index, so the key is asked
    // from the knob's menu. The live 0.7 is well apart from the knob's own 0.3 to keep the two
    // distinguishable in the picture.
    ed.indicators[mod->Menu().Target()] = {0.7f, 1.0f};
    DrawAll(ed, *s->GetCanvas());
    EXPECT_TRUE(Matches(*s, "widget_knobs"));
}

TEST_F(WidgetRenderTest, ButtonLooksSegmentsAndToggles) {
    auto s = Canvas(400, 210);
    // The returned lambda keeps just the pointer, which is fine for string literals because they
    // live as long as the program.
    auto label = [](const char* t) { return [t] { return std::string(t); }; };
    auto* plain = ed.Attach<qvskia::Button>(ed, gfx::Rect::MakeXYWH(8, 8, 90, 26), label("PRESETS"), nullptr);
    (void)plain;
    auto* active = ed.Attach<qvskia::Button>(ed, gfx::Rect::MakeXYWH(104, 8, 90, 26), label("SYNC"), nullptr);
    active->isActive = [] { return true; };
    auto* outlined =
        ed.Attach<qvskia::Button>(ed, gfx::Rect::MakeXYWH(200, 8, 90, 26), label("MODE"), nullptr);
    outlined->outlined = true;
    outlined->chevron = true;
    auto* hovered =
        ed.Attach<qvskia::Button>(ed, gfx::Rect::MakeXYWH(296, 8, 96, 26), label("AUTO v"), nullptr);
    hovered->SetMouseIsOver(true);
    auto* sw = ed.Attach<qvskia::Button>(ed, gfx::Rect::MakeXYWH(8, 42, 110, 26), label("FREEZE"), nullptr);
    sw->switchLook = true;
    sw->isActive = [] { return true; };
    auto* swOff =
        ed.Attach<qvskia::Button>(ed, gfx::Rect::MakeXYWH(124, 42, 110, 26), label("HOLD"), nullptr);
    // This one leaves isActive unset, while FREEZE answers true, so the picture holds both states
    // of the switch look.
    swOff->switchLook = true;
    ed.Attach<qvskia::Button>(ed, gfx::Rect::MakeXYWH(240, 42, 100, 26), label("o  HEAD 2"), nullptr);
    ed.Attach<qvskia::Button>(ed, gfx::Rect::MakeXYWH(8, 76, 100, 26), label("-  HEAD 3"), nullptr);
    auto* icon = ed.Attach<qvskia::Button>(ed, gfx::Rect::MakeXYWH(346, 42, 46, 26), label(""), nullptr);
    icon->icon = 9;
    auto* off = ed.Attach<qvskia::Button>(ed, gfx::Rect::MakeXYWH(114, 76, 90, 26), label("EXPORT"), nullptr);
    off->outlined = true;
    off->SetDisabled(true);
    ed.Attach<qvskia::Segmented>(
        ed, gfx::Rect::MakeXYWH(8, 112, 186, 24), std::vector<std::string>{"FREE", "1/4", "1/8", "1/16"},
        [] { return 0; }, nullptr);
    auto* seg = ed.Attach<qvskia::Segmented>(
        ed, gfx::Rect::MakeXYWH(204, 112, 188, 24), std::vector<std::string>{"NOTE", "GLIDE", "TEXTURE"},
        [] { return 1; }, nullptr);
    // x = 380 is near the right end of a control that spans 204 to 392, so the hover falls on the
    // last segment while the selected one is index 1, GLIDE.
    seg->OnMouseOver(380, 120, {});
    auto* chip = ed.Attach<qvskia::Chip>(ed, gfx::Rect::MakeXYWH(8, 146, 70, 20), label("KEEP"), nullptr);
    chip->isActive = [] { return true; };
    auto* dots = ed.Attach<qvskia::Chip>(ed, gfx::Rect::MakeXYWH(84, 146, 80, 20), label("MORE"), nullptr);
    dots->dots = true;
    ed.chain = {true, true, false, 0.6};
    ed.Attach<qvskia::ChainBadge>(ed, gfx::Rect::MakeXYWH(172, 146, 96, 22));
    // One named value feeds both toggles below, which differ in shape: one is about square at 62 x
    // 64, the other flat at 110 x 28.
    ed.Named("__autoEnabled") = 1;
    ed.Attach<qvskia::AutoToggle>(ed, gfx::Rect::MakeXYWH(330, 140, 62, 64));
    ed.Attach<qvskia::AutoToggle>(ed, gfx::Rect::MakeXYWH(8, 176, 110, 28));
    ed.SetParamPlain(33, 0.4);
    ed.Attach<qvskia::MixFader>(ed, gfx::Rect::MakeXYWH(124, 176, 196, 28));
    DrawAll(ed, *s->GetCanvas());
    EXPECT_TRUE(Matches(*s, "widget_buttons"));
}

TEST_F(WidgetRenderTest, RibbonOfASevenNoteScaleAndTheCaptureWaveform) {
    auto s = Canvas(420, 200);
    ed.Named("rootNote") = 48;
    ed.Named("scaleID") = 2; // major
    auto* keys = ed.Attach<qvskia::Ribbon>(ed, gfx::Rect::MakeXYWH(10, 8, 400, 50));
    keys->SetMouseIsOver(true);
    // x = 130 is the middle of the fifth of fifteen equal keys, counted from 0 as step 4. The key
    // is left pressed so that it's drawn sounding.
    keys->OnMouseDown(10 + 400 * 4.5f / 15, 20, qvtest::Left()); // step 4 sounds
    auto* wave = ed.Attach<qvskia::Waveform>(ed, gfx::Rect::MakeXYWH(10, 110, 400, 80));
    // A made-up but repeatable overview: sine times cosine stays within -1 to 1, so the bars stay
    // between 0.05 and 0.95.
    for (int i = 0; i < qvskia::Waveform::kOverviewBars; ++i)
        ed.readouts[{-3, i}] = 0.5 + 0.45 * std::sin(i * 0.21) * std::cos(i * 0.047);
    ed.readouts[{-12, 0}] = 0.97; // the write label keeps inside at the right edge
    ed.readouts[{-4, 0}] = 0.8;
    ed.readouts[{-4, 1}] = 0.5;
    ed.readouts[{-4, 2}] = 0.2;
    for (int h = 0; h < 3; ++h)
        ed.Named("headEnabled", h) = h != 2 ? 1 : 0;
    // Needs the readouts above, since the heads' places come from them: 0.97 - 0.5 = 0.47 is the
    // second head, 0.97 - 0.8 = 0.17 the first. The third is disabled. The drag stays open until
    // after the drawing.
    wave->OnMouseDown(10 + 400 * 0.47f, 150, qvtest::Left()); // dragging head 2
    DrawAll(ed, *s->GetCanvas());
    // The strum ridges of the same scale, between the two.
    ed.Named("__ribbonMode") = 2;
    // This ribbon isn't attached, so DrawAll never reaches it and it is drawn by hand. The mode is
    // switched only after DrawAll; earlier, the attached ribbon would have been drawn in that mode
    // too, as both read the same named value.
    qvskia::Ribbon ridges(ed, gfx::Rect::MakeXYWH(10, 64, 400, 40));
    ridges.Draw(*s->GetCanvas());
    EXPECT_TRUE(Matches(*s, "widget_ribbon_waveform"));
    // The releases come after the comparison, because a release before the drawing would take the
    // pressed key and the dragged head out of the picture.
    keys->OnMouseUp(0, 0, qvtest::Left());
    wave->OnMouseUp(0, 0, qvtest::Left());
}

TEST_F(WidgetRenderTest, ContourEditorAndSelectors) {
    auto s = Canvas(420, 150);
    ed.SetParamPlain(0, 2);
    ed.Named("exciterSlotAKind") = 8;
    const double values[5] = {0.3, 0.5, 0.7, 0.6, 0.8};
    const char* keys[5] = {"exciterDelay", "exciterAttack", "exciterDecay", nullptr, "exciterRelease"};
    const double seconds[5] = {0.05, 0.002, 0.4, 0, 1.5};
    // Parameters 27 to 31 set the shape, while the named values hold the matching times in
    // seconds. For k = 0 that is parameter 27 at 0.3 and "exciterDelay" at 0.05.
    for (int k = 0; k < 5; ++k) {
        ed.SetParamPlain(27 + k, values[k]);
        // The fourth parameter, 30, is the sustain level, which has no time to name. Without the
        // test a null pointer would be turned into a std::string, which isn't allowed.
        if (keys[k])
            ed.Named(keys[k]) = seconds[k];
    }
    ed.Attach<qvskia::ContourEditor>(ed, gfx::Rect::MakeXYWH(14, 14, 300, 100));
    // 0.25 lies between the types at 0 and 0.5, so the selector is drawn with none of its segments
    // selected.
    ed.Named("excitationMode") = 0.25;
    ed.Attach<qvskia::ExcitationModeSelector>(ed, gfx::Rect::MakeXYWH(326, 10, 90, 100));
    ed.Named("tempoBpm") = 120;
    ed.Attach<qvskia::ValueFader>(ed, gfx::Rect::MakeXYWH(14, 116, 180, 34), "tempoBpm", "TEMPO", 40.0, 240.0,
                                  120.0, false);
    ed.Named("scaleID") = 3;
    // Items count from 0, so the 3 set above shows "Minor".
    ed.Attach<qvskia::PatchSelector>(ed, gfx::Rect::MakeXYWH(220, 116, 190, 30), "scaleID", "SCALE",
                                     std::vector<std::string>{"Pent-", "Pent+", "Major", "Minor"});
    DrawAll(ed, *s->GetCanvas());
    EXPECT_TRUE(Matches(*s, "widget_contour"));
}

} // namespace
