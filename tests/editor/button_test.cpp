/*
 * Drives the small press widgets through a fake editor that records what they ask for: value
 * writes, overlay requests, chain toggles and syncs. Most events enter through the fake's UI,
 * which routes them to the widget under the pointer, while some calls go to a widget directly to
 * test it apart from that routing. The remaining tests cover label fitting, the timing of the
 * input peak and the reading of the voice status.
 */
#include "editor/widgets/button.h"

#include <gtest/gtest.h>

#include "editor/widgets/auto_toggle.h"
#include "editor/widgets/chain_badge.h"
#include "editor/widgets/chip.h"
#include "editor/widgets/input_block.h"
#include "editor/widgets/segmented.h"
#include "editor/widgets/voice_block.h"
#include "tests/editor/widget_fixture.h"

namespace {

using qvtest::FakeEditor;
using qvtest::Left;
using qvtest::Right;

TEST(ButtonTest, LeftPressRunsTheActionOnceAndLeavingClearsThePressedLook) {
    FakeEditor ed;
    int clicks = 0;
    auto* b = ed.Attach<qvskia::Button>(
        ed, gfx::Rect::MakeXYWH(10, 10, 80, 24), [] { return std::string("GO"); },
        [&](float, float, const qvg::MouseMod&) { ++clicks; });
    ed.UI().OnMouseDown(20, 20, Right());
    ed.UI().OnMouseUp(20, 20, Right());
    EXPECT_EQ(clicks, 0) << "a right click does nothing";
    // The action belongs to the press. Leaving the button and the release outside it must
    // therefore add nothing to the count.
    ed.UI().OnMouseDown(20, 20, Left());
    EXPECT_TRUE(b->Pressed());
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(ed.syncs, 1) << "the editor re-syncs after the action";
    ed.UI().OnMouseMove(300, 300, {}); // leaves before the release
    ed.UI().OnMouseOut();
    EXPECT_FALSE(b->Pressed());
    ed.UI().OnMouseUp(300, 300, Left());
    EXPECT_EQ(clicks, 1);
    ed.UI().OnMouseDblClick(20, 20, Left());
    EXPECT_EQ(clicks, 2) << "a double click is a second click";
    b->SetDisabled(true);
    // This press goes straight to the widget and skips the UI's routing, so the widget's own
    // disabled check is what has to stop it.
    b->OnMouseDown(20, 20, Left());
    EXPECT_EQ(clicks, 2);
}

TEST(ButtonTest, ChipActsOnEitherButtonAndToggleFlipsAutoPlay) {
    FakeEditor ed;
    int clicks = 0;
    ed.Attach<qvskia::Chip>(
        ed, gfx::Rect::MakeXYWH(10, 10, 60, 20), [] { return std::string("SYNC"); },
        [&](float, float, const qvg::MouseMod&) { ++clicks; });
    ed.UI().OnMouseDown(20, 20, Right());
    EXPECT_EQ(clicks, 1);
    ed.Attach<qvskia::AutoToggle>(ed, gfx::Rect::MakeXYWH(100, 10, 60, 60));
    ed.UI().OnMouseDown(120, 20, Left());
    ed.UI().OnMouseUp(120, 20, Left());
    ed.UI().OnMouseDown(120, 20, Left());
    // The two presses write opposite values, so the second one has to see the state that the first
    // left behind.
    EXPECT_EQ(ed.writes, (std::vector<std::string>{"__autoEnabled=1.0000", "__autoEnabled=0.0000"}));
    ed.Attach<qvskia::ChainBadge>(ed, gfx::Rect::MakeXYWH(200, 10, 96, 22));
    ed.UI().OnMouseDown(210, 20, Left());
    EXPECT_EQ(ed.chainToggles, 1);
    ed.Attach<qvskia::InputBlock>(ed, gfx::Rect::MakeXYWH(300, 10, 150, 30));
    ed.Attach<qvskia::VoiceBlock>(ed, gfx::Rect::MakeXYWH(300, 50, 150, 30));
    ed.UI().OnMouseDown(310, 20, Left());
    ed.UI().OnMouseDown(310, 60, Left());
    // Each entry is an overlay index followed by its argument. With -1, Editor::ShowOverlay opens
    // a closed panel and closes an open one.
    EXPECT_EQ(ed.overlays, (std::vector<std::string>{"5 -1", "9 -1"}));
}

TEST(ButtonTest, SegmentedPicksClampsAndHovers) {
    FakeEditor ed;
    std::vector<int> chosen;
    auto* s = ed.Attach<qvskia::Segmented>(
        ed, gfx::Rect::MakeXYWH(100, 10, 90, 20), std::vector<std::string>{"NOTE", "FREE", "TEXTURE"},
        [] { return 0; }, [&](int i) { chosen.push_back(i); });
    ed.UI().OnMouseDown(100, 15, Left());
    // Three segments share 90 units, 30 each: 129.9 is still in segment 0 and 130 starts segment
    // 1. The right press after them leaves no entry in the list.
    ed.UI().OnMouseDown(129.9f, 15, Left());
    ed.UI().OnMouseDown(130, 15, Left());
    ed.UI().OnMouseDown(100, 15, Right());
    EXPECT_EQ(chosen, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(s->SegmentAt(190), 2) << "the right edge is the last segment";
    // Positions outside the control clamp to the nearest segment: (190 - 100) / 30 = 3 would
    // already be one too many.
    EXPECT_EQ(s->SegmentAt(500), 2);
    EXPECT_EQ(s->SegmentAt(-5), 0);
    ed.UI().OnMouseMove(175, 15, {});
    EXPECT_EQ(s->HoverIndex(), 2);
    ed.UI().OnMouseOut();
    EXPECT_EQ(s->HoverIndex(), -1);
}

TEST(ButtonTest, SegmentedShrinksLongNeighboursInHalfSteps) {
    FakeEditor ed;
    auto* wide = ed.Attach<qvskia::Segmented>(ed, gfx::Rect::MakeXYWH(0, 0, 300, 20),
                                              std::vector<std::string>{"A", "B"}, nullptr, nullptr);
    EXPECT_EQ(wide->FittedLabelSize(), 10.5f);
    auto* narrow =
        ed.Attach<qvskia::Segmented>(ed, gfx::Rect::MakeXYWH(0, 40, 68, 20),
                                     std::vector<std::string>{"PARTICLES", "TEXTURE"}, nullptr, nullptr);
    const float size = narrow->FittedLabelSize();
    EXPECT_LT(size, 10.5f);
    EXPECT_GE(size, 7.0f);
    // A multiple of 0.5 doubles to a whole number, so a zero remainder proves the step rule
    // without naming a size, which would depend on the font.
    EXPECT_EQ(std::fmod(size * 2, 1.0f), 0.0f) << "steps of 0.5";
    auto* tiny = ed.Attach<qvskia::Segmented>(ed, gfx::Rect::MakeXYWH(0, 80, 30, 20),
                                              std::vector<std::string>{"LONG LABEL", "LONGER LABEL"}, nullptr,
                                              nullptr);
    EXPECT_EQ(tiny->FittedLabelSize(), 7.0f) << "never below 7";
}

TEST(ButtonTest, InputPeakHoldsThenFalls) {
    FakeEditor ed;
    qvskia::InputBlock block(ed, gfx::Rect::MakeXYWH(0, 0, 150, 30));
    // UpdatePeak takes a level and a time in seconds and keeps the peak between calls, so these
    // lines depend on their order. The peak set at 10.0 holds until 11.5, and at 11.75 it has
    // fallen to 1 - 0.25 = 0.75. By 13.0 the fall alone would pass zero, so the level of 0.2 takes
    // over.
    EXPECT_FLOAT_EQ(block.UpdatePeak(1.0f, 10.0), 1.0f);
    EXPECT_FLOAT_EQ(block.UpdatePeak(0.0f, 11.0), 1.0f);
    EXPECT_FLOAT_EQ(block.UpdatePeak(0.0f, 11.5), 1.0f) << "held for 1.5 s";
    EXPECT_NEAR(block.UpdatePeak(0.0f, 11.75), 0.75f, 1e-6);
    EXPECT_NEAR(block.UpdatePeak(0.0f, 12.0), 0.5f, 1e-6) << "one full scale a second";
    EXPECT_NEAR(block.UpdatePeak(0.2f, 13.0), 0.2f, 1e-6) << "never below the level";
}

TEST(ButtonTest, VoiceBlockReadsWordsFromItsStatus) {
    FakeEditor ed;
    qvskia::VoiceBlock block(ed, gfx::Rect::MakeXYWH(0, 0, 150, 30));
    EXPECT_FALSE(block.HasWords()) << "no status callback";
    // Static storage lets the callback read the text without capturing anything. The callback is
    // installed after the block was built, so the block has to look it up when asked.
    static std::string status;
    ed.bridge.getStatus = [](void*, const char*) { return status; };
    // Only an object with a non-empty string under "text" counts as words; the other shapes must
    // give false without failing.
    for (const char* text : {"", "not json", "[1]", "{\"text\":\"\"}", "{\"text\":3}"}) {
        status = text;
        EXPECT_FALSE(block.HasWords()) << text;
    }
    status = "{\"text\":\"HELLO\",\"passage\":3}";
    EXPECT_TRUE(block.HasWords());
}

} // namespace
