#include "editor/main_layout.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "editor/editor.h"
#include "editor/hero_gesture.h"
#include "editor/scene.h"
#include "editor/widgets/button.h"
#include "editor/widgets/input_block.h"
#include "editor/widgets/knob.h"
#include "editor/widgets/ribbon.h"
#include "tests/editor/main_view_fixture.h"

namespace {

using qvskia::ControlPlacement;

// Placements at fixed positions of the table: (index, page, section, left, top).
struct Row {
    int index, page, slot;
    float left, top;
};

TEST(MainLayout, MakesEveryControlInTableOrderOnceAndOnlyOnce) {
    qvtest::MainView view;
    const auto& placements = view.editor->placements;
    ASSERT_EQ(placements.size(), std::size_t(qvskia::kMainControlCount));
    EXPECT_NE(dynamic_cast<qvskia::Scene*>(view.UI().GetControl(0)), nullptr) << "the scene is drawn first";
    const Row rows[] = {
        {0, -5, -1, 390, 12},     // the recording button
        {5, -2, -1, 1204, 12},    // MORE
        {6, 0, 0, 98, 10},        // the resonator model
        {20, 0, 0, 242, 220},     // MOTOR
        {21, 0, 1, 0, -2},        // BLOOM
        {24, 0, 2, 0, 0},         // the gesture layer
        {26, -2, -1, 760, 12},    // the voice block (no input block without external input)
        {55, 0, 2, 354, 292},     // TYPE, the last of the chain editor
        {56, 0, 3, 74, 35},       // ENGINE
        {75, 0, 3, 303, 205},     // LOCK PLAYHEADS
        {76, 0, 4, 0, 0},         // REVERB / DELAY
        {87, 0, 4, 178, 39},      // PING-PONG
        {88, 0, 5, 95, 1},        // buffer clock
        {93, 0, 5, 75, 136},      // synced length
        {94, 0, 6, 89, 8},        // head 1's switch
        {113, 0, 8, 0, 44},       // head 3's position
        {121, 0, 9, 0, 0},        // octave up
        {127, 0, 9, 144, 33},     // the ribbon
        {128, 1, -1, 34, 192},    // SLOT A of the setup page
        {164, 1, -1, 594, 537},   // SYNTH SCALE / CHORD
        {165, -3, -1, 902, 671},  // UP
        {166, -4, -1, 1000, 671}, // DOWN
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        const ControlPlacement& p = placements[std::size_t(r.index)];
        EXPECT_EQ(p.page, r.page);
        EXPECT_EQ(p.sectionSlot, r.slot);
        EXPECT_EQ(p.design.left, r.left);
        EXPECT_EQ(p.design.top, r.top);
    }
    EXPECT_EQ(placements[24].control, view.editor->gestureLayer);
    EXPECT_NE(dynamic_cast<qvskia::HeroGesture*>(view.editor->gestureLayer), nullptr);
    EXPECT_EQ(placements[127].control, view.editor->ribbon);
    EXPECT_NE(dynamic_cast<qvskia::Ribbon*>(view.editor->ribbon), nullptr);
    // A main-page knob is 83 units high and as wide as its table entry; a setup knob 118 x 102.
    EXPECT_EQ(placements[8].design, (gfx::Rect{5, 32, 84, 115}));
    EXPECT_EQ(placements[140].design.Width(), 118);
    EXPECT_EQ(placements[140].design.Height(), 102);

    const int controls = view.UI().NControls();
    view.editor->LayoutUI(&view.UI());
    view.UI().Resize(1600, 900, 1.0f, false);
    EXPECT_EQ(view.UI().NControls(), controls) << "a second layout adds no control";
    EXPECT_EQ(placements.size(), std::size_t(qvskia::kMainControlCount));
}

TEST(MainLayout, ExternalInputAddsTheInputBlockBeforeTheVoiceBlock) {
    qvtest::MainViewPlugin probe;
    qvtest::MainView view(1280, 760, 1.0f);
    ASSERT_EQ(view.editor->placements.size(), std::size_t(qvskia::kMainControlCount));
    // The count is fixed when the layout is made: the flag set later adds nothing.
    view.plugin.Named("__externalAvailable") = 1.0;
    view.editor->LayoutUI(&view.UI());
    EXPECT_EQ(view.editor->placements.size(), std::size_t(qvskia::kMainControlCount));

    qvtest::MainView fx(1280, 760, 1.0f, true, true);
    const auto& placements = fx.editor->placements;
    ASSERT_EQ(placements.size(), std::size_t(qvskia::kMainControlCount + 1));
    EXPECT_NE(dynamic_cast<qvskia::InputBlock*>(placements[26].control), nullptr);
    EXPECT_EQ(placements[27].design.left, 760);
    (void)probe;
}

// Which controls of shared places are on show, by cloud engine mode and view.
TEST(MainLayout, TheChainViewAndTheEngineModeChooseWhatShows) {
    qvtest::MainView view;
    qvskia::Editor& e = *view.editor;
    const auto shown = [&](int index) { return !e.placements[std::size_t(index)].control->IsHidden(); };
    e.SyncFromPlugin();
    EXPECT_TRUE(shown(24)) << "the gesture layer";
    EXPECT_FALSE(shown(29)) << "RESET of the chain editor";
    e.ToggleChainDiagram();
    EXPECT_FALSE(shown(24));
    EXPECT_TRUE(shown(29));
    e.ToggleChainDiagram();

    // Section 3 (placements 56..75 are P1..P20).
    const struct {
        int mode;
        std::vector<int> on;
    } modes[] = {
        {0, {1, 2, 3, 8, 9, 10, 12, 13, 14, 15, 16, 17}},
        {1, {1, 2, 3, 4, 5, 6, 7}},
        {2, {1, 2, 3, 11, 12, 13, 14, 18, 19, 20}},
        {3, {1, 2, 3, 8, 9, 10, 12, 14}},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        view.plugin.Named("cloudEngineMode") = m.mode;
        e.SyncFromPlugin();
        for (int p = 1; p <= 20; ++p) {
            const bool expected = std::find(m.on.begin(), m.on.end(), p) != m.on.end();
            EXPECT_EQ(shown(55 + p), expected) << "P" << p;
        }
    }
    // Heads 2 and 3 are wholly disabled in mode 3 (placements 103..120).
    for (int i = 103; i < 121; ++i) {
        EXPECT_TRUE(e.placements[std::size_t(i)].control->IsDisabled()) << i;
    }
    EXPECT_FALSE(e.placements[94].control->IsDisabled()) << "head 1's switch";
}

} // namespace
