// The input and voice routing panels: level rows by press, drag, double click and wheel, the close
// corner, and the voice panel's WORDS switch and NEXT PASSAGE.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/panels/input_panel.h"
#include "editor/panels/voice_panel.h"
#include "skins/canvas/passage_table.h"
#include "tests/editor/widget_fixture.h"

namespace {

using namespace qvskia;

// The editor's overlays 5 and 9 at the 1280 x 760 design.
constexpr gfx::Rect kInputRect = gfx::Rect::MakeLTRB(608, 48, 1048, 412);
constexpr gfx::Rect kVoiceRect = gfx::Rect::MakeLTRB(608, 48, 1048, 452);

TEST(LevelRows, ShownLevelPercentAndWheel) {
    // Percentages are rounded to whole numbers: 55.5 shows as 56 and 0.4 as 0. Values outside 0 to
    // 1 are clamped first, and NaN shows as 0.
    const std::pair<double, const char*> shown[] = {{0.555, "56%"}, {1.2, "100%"}, {std::nan(""), "0%"},
                                                    {-0.3, "0%"},   {0.004, "0%"}, {0.5, "50%"}};
    for (const auto& [v, text] : shown) {
        EXPECT_EQ(LevelPercentText(v), text) << v;
    }
    EXPECT_DOUBLE_EQ(ShownLevel(1.2), 1.0);
    // Infinity gives 0, not 1: a value that is not finite is replaced before the clamp can take it
    // to the upper end.
    EXPECT_DOUBLE_EQ(ShownLevel(INFINITY), 0.0);
    struct Case {
        double current;
        float delta;
        bool shift;
        double after;
    };
    // A unit of wheel is 0.02, or 0.002 with Shift. One event counts for at most three units, so a
    // delta of 10 from 0.5 gives 0.56 and not 0.7. NaN starts from 0, and 0.01 less 0.02 stops at
    // 0.
    const Case wheel[] = {{1.0, 1, false, 1.0},   {0.5, 1, false, 0.52},  {0.5, -1, false, 0.48},
                          {0.5, 10, false, 0.56}, {0.5, -1, true, 0.498}, {std::nan(""), 1, false, 0.02},
                          {0.01, -1, false, 0.0}};
    for (const Case& c : wheel) {
        EXPECT_NEAR(WheelLevel(c.current, c.delta, c.shift), c.after, 1e-12) << c.current << " " << c.delta;
    }
}

// Shared by both panels, which differ in type and rectangle. The test calls Make itself, and has
// to do so before X or any use of panel, which is null until then.
template <class Panel> class LevelPanelTest : public ::testing::Test {
protected:
    void Make(const gfx::Rect& rect) {
        panel = ed.Attach<Panel>(ed, rect, [this] { ++closes; });
    }
    // Turns a fraction of the first row's width into a screen x, so a press there should set that
    // same level.
    float X(float fraction) const {
        const gfx::Rect row = panel->RowRect(0);
        return row.left + fraction * row.Width();
    }
    qvtest::FakeEditor ed;
    Panel* panel = nullptr;
    int closes = 0;
};

using InputPanelTest = LevelPanelTest<InputPanel>;
using VoicePanelTest = LevelPanelTest<VoicePanel>;

TEST_F(InputPanelTest, RowsSetResetAndClose) {
    Make(kInputRect);
    // A press sets the row, a drag follows outside the row in both directions.
    const gfx::Rect first = panel->RowRect(0);
    panel->OnMouseDown(X(0.25f), first.top + 5, qvtest::Left());
    EXPECT_NEAR(ed.Named("inputSendLevel"), 0.25, 1e-6);
    // The row pressed first keeps the drag even 200 units below it, where another row could
    // otherwise take over. Only x matters, and beyond the edges it clamps to 0 and 1.
    panel->OnMouseDrag(first.left - 100, first.top + 200, 0, 0, qvtest::Left());
    EXPECT_EQ(ed.Named("inputSendLevel"), 0.0);
    panel->OnMouseDrag(first.right + 100, first.top - 30, 0, 0, qvtest::Left());
    EXPECT_EQ(ed.Named("inputSendLevel"), 1.0);
    panel->OnMouseUp(0, 0, qvtest::Left());
    // -1 means that no row is being dragged.
    EXPECT_EQ(panel->dragRow, -1);

    // Double clicks reset: the first row to 0.5, the others to 1.0.
    const char* keys[3] = {"inputSendLevel", "inputCloudLevel", "inputDryLevel"};
    const double resets[3] = {0.5, 1.0, 1.0};
    for (int row = 0; row < 3; ++row) {
        // 0.2 differs from both reset values, so a double click that did nothing would show.
        ed.Named(keys[row]) = 0.2;
        const gfx::Rect r = panel->RowRect(row);
        panel->OnMouseDblClick(r.CenterX(), r.CenterY(), qvtest::Left());
        EXPECT_EQ(ed.Named(keys[row]), resets[row]) << keys[row];
    }
    // The wheel over a row nudges it; elsewhere it does nothing.
    ed.Named("inputDryLevel") = 0.5;
    // Only the first event is over the row. If the second, 30 units above it, counted as well, the
    // level would be 0.54.
    panel->OnMouseWheel(panel->RowRect(2).CenterX(), panel->RowRect(2).CenterY(), {}, 1);
    panel->OnMouseWheel(panel->RowRect(2).CenterX(), panel->RowRect(2).top - 30, {}, 1);
    EXPECT_NEAR(ed.Named("inputDryLevel"), 0.52, 1e-12);

    // The close corner wins over a row's x range; a disabled panel ignores everything.
    panel->OnMouseDown(kInputRect.right - 50, kInputRect.top + 40, qvtest::Left());
    EXPECT_EQ(closes, 1);
    // The level is still 0.5 from the double click above; a press that got through would set it to
    // about 0.9.
    panel->SetDisabled(true);
    panel->OnMouseDown(X(0.9f), first.top + 5, qvtest::Left());
    EXPECT_EQ(ed.Named("inputSendLevel"), 0.5);
}

TEST_F(VoicePanelTest, RowsWordsAndNextPassage) {
    Make(kVoiceRect);
    // Routing rows: resets 0 and 1, fine wheel steps.
    const gfx::Rect toRes = panel->RowRect(0), direct = panel->RowRect(1);
    ed.Named("vocalToResonator") = 0.7;
    panel->OnMouseDblClick(toRes.CenterX(), toRes.CenterY(), qvtest::Left());
    EXPECT_EQ(ed.Named("vocalToResonator"), 0.0);
    panel->OnMouseDblClick(direct.CenterX(), direct.CenterY(), qvtest::Left());
    EXPECT_EQ(ed.Named("vocalDirect"), 1.0);
    // The level is already at its maximum, so a notch up must leave it at 1.0.
    panel->OnMouseWheel(direct.CenterX(), direct.CenterY(), {}, 1);
    EXPECT_EQ(ed.Named("vocalDirect"), 1.0);
    // Five fine steps of 0.002 take the level from 1.0 down to 0.99.
    for (int i = 0; i < 5; ++i) {
        panel->OnMouseWheel(direct.CenterX(), direct.CenterY(), qvtest::Left(true), -1);
    }
    EXPECT_NEAR(ed.Named("vocalDirect"), 0.99, 1e-12);

    auto press = [&](const gfx::Rect& r) { panel->OnMouseDown(r.CenterX(), r.CenterY(), qvtest::Left()); };
    // Builds the expected message from the passage table itself, so the test checks which index
    // was chosen and holds no copy of the text.
    auto words = [](int passage) {
        return "voice.words " +
               nlohmann::json{{"passage", passage}, {"text", PassageTable[std::size_t(passage)]}}.dump();
    };
    // Never sent: the switch starts passage 369; NEXT PASSAGE does nothing while off.
    const int syncs = ed.syncs;
    // Pressed while the words are off, so it must send nothing; the first message in the log comes
    // from the switch.
    press(panel->NextRect());
    press(panel->SwitchRect());
    // The panel learns what is playing from this status, so the test sets it by hand between
    // presses. NEXT PASSAGE moves on by 7 and wraps at 370: 365 + 7 = 372 gives 2, and 369 + 7 =
    // 376 gives 6.
    ed.statuses["voice.words"] = R"({"text":"WE ARE SUCH STUFF","passage":365})";
    press(panel->NextRect());
    ed.statuses["voice.words"] = R"({"text":"X","passage":369})";
    press(panel->NextRect());
    // The status still holds text, so the switch now turns the words off, which is sent as passage
    // -1 with empty text.
    press(panel->SwitchRect());
    EXPECT_EQ(ed.messages, (std::vector<std::string>{words(369), words(2), words(6),
                                                     R"(voice.words {"passage":-1,"text":""})"}));
    // One sync for each message sent; the first press on NEXT PASSAGE adds none.
    EXPECT_EQ(ed.syncs - syncs, 4);
    // A status that is empty, not an object, has text that is not a string or has no text at all
    // counts as off, and reading it must not throw.
    for (const char* status : {"", "[]", "{\"text\":5}", "{\"passage\":12}"}) {
        EXPECT_FALSE(VoiceWordsOn(ReadVoiceWords([&] {
            ed.statuses["voice.words"] = status;
            return ed.bridge;
        }())));
    }
    // The index wraps into 0 to 369 for negative numbers too: -371 is one below -370 and gives
    // 369, where a plain C++ remainder would be -1. 740 is twice 370 and gives 0.
    EXPECT_EQ(VoicePassageIndex(nlohmann::json::parse(R"({"passage":-371})")), 369);
    EXPECT_EQ(VoicePassageIndex(nlohmann::json::parse(R"({"passage":740})")), 0);
}

} // namespace
