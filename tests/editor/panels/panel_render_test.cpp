// The overlay panels drawn headless at the 1280 x 760 design and compared with references.
#include <gtest/gtest.h>

#include <cmath>

#include "drawing/drawing_helpers.h"
#include "editor/panels/about_panel.h"
#include "editor/panels/input_panel.h"
#include "editor/panels/recording_panel.h"
#include "editor/panels/skin_panel.h"
#include "editor/panels/tuning_panel.h"
#include "editor/panels/voice_panel.h"
#include "tests/editor/widget_fixture.h"
#include "tests/gfx/render_test_support.h"

namespace {

class PanelRenderTest : public qvtest::RenderTest {
protected:
    ::testing::AssertionResult Matches(gfx::Surface& s, const std::string& name) {
        return qvtest::MatchesReference(s, QV_EDITOR_REFERENCE_DIR, name);
    }
    std::shared_ptr<gfx::Surface> Canvas() {
        auto s = MakeSurface(1280, 760);
        s->GetCanvas()->Clear(0xFF0B0C0E);
        return s;
    }
    qvtest::FakeEditor ed;
};

TEST_F(PanelRenderTest, RecordingPanelStates) {
    // Recording on the left, a failed partial take with dropped frames on the right.
    auto s = Canvas();
    const gfx::Rect left = gfx::Rect::MakeLTRB(16, 58, 456, 430);
    const gfx::Rect right = gfx::Rect::MakeLTRB(480, 58, 920, 430);
    const gfx::Rect below = gfx::Rect::MakeLTRB(480, 448, 920, 744);
    auto draw = [&](const gfx::Rect& r, const char* status) {
        ed.statuses["recording.status"] = status;
        qvskia::RecordingPanel panel(ed.bridge, r, nullptr, nullptr);
        panel.Draw(*s->GetCanvas());
    };
    draw(left, R"({"state":"recording","seconds":3725.9,"sampleRate":48000,"path":"/t/a.wav"})");
    draw(right, R"({"state":"failed","seconds":12,"sampleRate":44100,"path":"/t/a.wav","droppedFrames":3,)"
                R"("error":"Recording audio write failed; take is partial. The disk is full or the folder was removed while recording."})");
    draw(below, R"({"state":"complete","seconds":65,"sampleRate":96000,"path":"/t/a.wav"})");
    EXPECT_TRUE(Matches(*s, "panel_recording"));
}

TEST_F(PanelRenderTest, AboutPanelTabs) {
    // The ABOUT tab with a homepage on top, the notices below, as the editor's 880-wide overlay.
    auto s = Canvas();
    qvskia::AboutPanel about(gfx::Rect::MakeLTRB(200, 8, 1080, 240), "https://example.org/quorvel", nullptr, nullptr);
    about.Draw(*s->GetCanvas());
    qvskia::AboutPanel notices(gfx::Rect::MakeLTRB(200, 252, 1080, 752), "", nullptr, nullptr);
    notices.OnMouseDown(notices.TabRect(qvskia::AboutPanel::Tab::kOpenSource).CenterX(), 280, {});
    notices.Draw(*s->GetCanvas());
    notices.OnMouseWheel(0, 0, {}, -2);
    s->GetCanvas()->Clear(0xFF0B0C0E);
    about.Draw(*s->GetCanvas());
    notices.Draw(*s->GetCanvas());
    EXPECT_TRUE(Matches(*s, "panel_about"));
}

TEST_F(PanelRenderTest, SkinPanelLists) {
    // Standalone with two favourites at the top of the list; then a plug-in panel scrolled into the
    // catalogue with Word Flipper chosen. Placeholder tiles stand in for the thumbnails.
    auto s = Canvas();
    ed.Named("__standalone") = 1;
    ed.Named("__skinFavorite43") = 1;
    ed.Named("__skinFavorite2") = 1;
    ed.Named("__visualSkin") = 2;
    qvskia::SkinPanel top(ed.bridge, gfx::Rect::MakeLTRB(190, 52, 630, 502), nullptr, nullptr);
    top.Draw(*s->GetCanvas());
    ed.named.clear();
    ed.Named("__visualSkin") = 43;
    qvskia::SkinPanel scrolled(ed.bridge, gfx::Rect::MakeLTRB(650, 52, 1090, 502), nullptr, nullptr);
    scrolled.scrollOffset = 1e6f; // pulled back to the end of the list
    scrolled.Draw(*s->GetCanvas());
    EXPECT_FLOAT_EQ(scrolled.scrollOffset, scrolled.MaxScroll());
    scrolled.scrollOffset = 3830;
    s->GetCanvas()->Clear(0xFF0B0C0E);
    ed.Named("__standalone") = 1;
    ed.Named("__skinFavorite43") = 1;
    ed.Named("__skinFavorite2") = 1;
    ed.Named("__visualSkin") = 2;
    top.Draw(*s->GetCanvas());
    ed.named.clear();
    ed.Named("__visualSkin") = 43;
    scrolled.Draw(*s->GetCanvas());
    EXPECT_TRUE(Matches(*s, "panel_skins"));
}

TEST_F(PanelRenderTest, NacreMobileCardShowsALiveRendering) {
    // Scrolled to the end: the last card, Nacre Mobile, has no built-in thumbnail; it is drawn
    // once, 62 x 66, from the skin itself.
    auto s = Canvas();
    qvskia::SkinPanel panel(ed.bridge, gfx::Rect::MakeLTRB(354, 52, 794, 502), nullptr, nullptr);
    panel.scrollOffset = panel.MaxScroll();
    const auto entries = panel.Entries();
    ASSERT_EQ(entries.back().skin, kNacreMobileSkin);
    const gfx::Rect card = panel.CardRect(int(entries.size()) - 1);
    panel.Draw(*s->GetCanvas());
    const auto pixels = qvtest::ReadRgba(*s);
    int lit = 0, blue = 0;
    for (int y = int(card.top) + 17; y < int(card.top) + 17 + 66; ++y) {
        for (int x = int(card.left) + 12; x < int(card.left) + 12 + 62; ++x) {
            const unsigned char* p = &pixels[std::size_t((y * 1280 + x) * 4)];
            lit += p[0] + p[1] + p[2] > 360 ? 1 : 0;
            blue += p[2] > p[0] && p[2] > 8 ? 1 : 0;
        }
    }
    EXPECT_GT(lit, 150) << "the pearl vanes";
    EXPECT_GT(blue, 1500) << "the blue-black backdrop";
}

TEST_F(PanelRenderTest, TuningPanelModes) {
    // Custom scale 2 on D with a 12-note bank active (the REF slider shows); then standard tuning
    // outside custom mode with an import error.
    auto s = Canvas();
    ed.Named("scaleID") = 24;
    ed.Named("rootNote") = 62;
    ed.Named("__tuningActive") = 1;
    ed.Named("__tuningDegrees") = 12;
    ed.Named("tuningRefA4") = 432;
    ed.patchStrings["tuningBankName"] = "Werckmeister III";
    ed.stateJson = R"({"params":{"customScaleIntervals":[0,2,3,5,7,9,10]}})";
    qvskia::TuningPanel custom(ed, gfx::Rect::MakeLTRB(190, 52, 630, 472), nullptr, nullptr);
    custom.Draw(*s->GetCanvas());
    ed.named.clear();
    ed.Named("scaleID") = 5;
    ed.statuses["tuning.error"] = "Invalid Scala tuning";
    qvskia::TuningPanel standard(ed, gfx::Rect::MakeLTRB(650, 52, 1090, 282), nullptr, nullptr);
    standard.Draw(*s->GetCanvas());
    EXPECT_TRUE(Matches(*s, "panel_tuning"));
}

TEST_F(PanelRenderTest, RoutingPanels) {
    // The input panel with a rounded, an over-range and a NaN level; the voice panel with words
    // on (a long passage cut at four lines) and off.
    auto s = Canvas();
    ed.Named("inputSendLevel") = 0.555;
    ed.Named("inputCloudLevel") = 1.2;
    ed.Named("inputDryLevel") = std::nan("");
    ed.Named("vocalToResonator") = 0.25;
    ed.Named("vocalDirect") = 1.0;
    qvskia::InputPanel input(ed, gfx::Rect::MakeLTRB(16, 48, 426, 412), nullptr);
    input.Draw(*s->GetCanvas());
    ed.statuses["voice.words"] = R"({"text":"ON","passage":163})";
    qvskia::VoicePanel on(ed, gfx::Rect::MakeLTRB(435, 48, 845, 452), nullptr);
    on.Draw(*s->GetCanvas());
    ed.statuses["voice.words"] = R"({"text":"","passage":-1})";
    qvskia::VoicePanel off(ed, gfx::Rect::MakeLTRB(854, 48, 1264, 452), nullptr);
    off.Draw(*s->GetCanvas());
    EXPECT_TRUE(Matches(*s, "panel_routing"));
}

} // namespace
