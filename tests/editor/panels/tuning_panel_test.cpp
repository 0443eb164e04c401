// The tuning panel: what it reads, the custom scale cells, its menus, the import and the REF slider.
#include <gtest/gtest.h>

#include "content/pitch_context.h"
#include "editor/panels/tuning_panel.h"
#include "tests/editor/widget_fixture.h"

namespace {

using qvskia::TuningPanel;
using qvskia::TuningView;

// The editor's overlay 6 at the 1280 x 760 design with a custom scale: 440 x 420.
constexpr gfx::Rect kRect = gfx::Rect::MakeLTRB(420, 52, 860, 472);

// Rows write the bridge values first and then read a new view, so the order inside each loop
// matters: a view read earlier is not used to check later values.
TEST(TuningView, ModeNamesAndLabels) {
    struct Case {
        double scaleId, active, degrees;
        bool custom;
        float content;
    };
    // Custom mode needs a custom scaleID (24 and 26 here) and, once a tuning is active, 12
    // degrees; with no tuning active the degree count does not matter, as the row with 26 and 19
    // shows. Heights add up from 190: the cell editor adds 180 (370) and an active tuning adds 36,
    // giving 226 without the editor and 406 with it.
    const Case cases[] = {
        {24, 0, 12, true, 370}, {24, 1, 12, true, 406},  {22, 0, 12, false, 190},
        {24, 1, 7, false, 226}, {24, 1, 19, false, 226}, {26, 0, 19, true, 370},
    };
    qvtest::FakeEditor ed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scaleId + 100 * c.active + 1000 * c.degrees);
        ed.Named("scaleID") = c.scaleId;
        ed.Named("__tuningActive") = c.active;
        ed.Named("__tuningDegrees") = c.degrees;
        const TuningView v = TuningView::Read(ed.bridge);
        EXPECT_EQ(v.CustomScaleMode(), c.custom);
        EXPECT_FLOAT_EQ(v.ContentHeight(), c.content);
    }
    // A value-initialised bridge with no editor behind it must still give a usable view: the
    // standard tuning and no cell editor.
    EditorBridge none{};
    EXPECT_FALSE(TuningView::Read(none).CustomScaleMode());
    EXPECT_EQ(TuningView::Read(none).TuningName(), "STANDARD / 12 TET");

    // The heading counts custom scales from one, while edits name the same scale as slot 1,
    // counting from zero. Cell labels are semitones above the root, wrapped at the octave: 62 is D
    // (62 % 12 = 2), cell 6 gives 8, G#, and cell 11 gives 13, which wraps to 1, C#.
    ed.Named("scaleID") = 24;
    ed.Named("rootNote") = 62;
    TuningView v = TuningView::Read(ed.bridge);
    EXPECT_EQ(v.CustomHeading(), "CUSTOM 2 / D");
    EXPECT_EQ(v.CellLabel(0), "D");
    EXPECT_EQ(v.CellLabel(6), "G#");
    EXPECT_EQ(v.CellLabel(11), "C#");

    // The box names the imported file, else the bank, and only while a tuning is active.
    const struct {
        const char* scl;
        const char* bank;
        double active;
        const char* shown;
    } names[] = {{"", "Werckmeister III", 0, "STANDARD / 12 TET"},
                 {"", "Werckmeister III", 1, "Werckmeister III"},
                 {"my.scl", "Werckmeister III", 1, "my.scl"},
                 {"", "", 1, "STANDARD / 12 TET"}};
    // All three values are written for each row because the fake editor keeps those of the row
    // before.
    for (const auto& n : names) {
        ed.patchStrings["tuningCustomSclName"] = n.scl;
        ed.patchStrings["tuningBankName"] = n.bank;
        ed.Named("__tuningActive") = n.active;
        EXPECT_EQ(TuningView::Read(ed.bridge).TuningName(), n.shown);
    }
    // The label shows whole hertz, so 466.2 reads as 466.
    for (const auto& [hz, label] : {std::pair{440.0, "REF / A4 = 440 Hz"}, {466.2, "REF / A4 = 466 Hz"}}) {
        ed.Named("tuningRefA4") = hz;
        EXPECT_EQ(TuningView::Read(ed.bridge).RefLabel(), label);
    }
}

TEST(TuningModel, IntervalsTogglesAndReference) {
    qvtest::FakeEditor ed;
    const struct {
        const char* state;
        const char* status;
        std::vector<int> read;
    } reads[] = {
        {R"({"params":{"customScaleIntervals":[0,3,7]}})", "", {0, 3, 7}},
        {R"({"customScaleIntervals":[0,5,7.0]})", "", {0, 5, 7}},
        {"{}", "[[0,7],[0,2,9]]", {0, 2, 9}},
        {"not json", "broken", {0, 2, 4, 5, 7, 9, 11}},
    };
    // Intervals are found in the state JSON under params or at its top level, and 7.0 counts as 7.
    // With none there, the customScales status supplies a list of scales and index 1 picks its
    // second, {0, 2, 9}. If neither can be parsed the result is the major scale, not an empty
    // list.
    for (const auto& r : reads) {
        ed.stateJson = r.state;
        ed.statuses["customScales"] = r.status;
        EXPECT_EQ(qvskia::ReadCustomIntervals(ed.bridge, 1), r.read) << r.state;
    }
    using Toggle = std::optional<std::vector<int>>;
    // An empty optional means the change is refused: cell 0 cannot be removed, and a scale of two
    // notes cannot lose one. A new note is inserted in rising order, so 4 lands between 0 and 7.
    const struct {
        std::vector<int> before;
        int cell;
        Toggle after;
    } toggles[] = {
        {{0, 7}, 7, std::nullopt},
        {{0, 7}, 4, std::vector<int>{0, 4, 7}},
        {{0, 4, 7}, 7, std::vector<int>{0, 4}},
        {{0, 4, 7}, 0, std::nullopt},
        {{0, 7}, 11, std::vector<int>{0, 7, 11}},
    };
    for (const auto& t : toggles) {
        EXPECT_EQ(qvskia::ToggleInterval(t.before, t.cell), t.after) << t.cell;
    }
    // The slider spans 415 to 466, 51 Hz, and snaps to whole hertz: 25 / 51 gives 440, and 0.5
    // gives 440.5, which rounds up to 441. Fractions below zero are clamped, and NaN yields the
    // lower end instead of spreading into the parameter.
    for (const auto& [fraction, hz] : {std::pair{0.0, 415.0},
                                       {1.0, 466.0},
                                       {-3.0, 415.0},
                                       {25.0 / 51, 440.0},
                                       {std::nan(""), 415.0},
                                       {0.5, 441.0}}) {
        EXPECT_EQ(qvskia::RefPitchForFraction(fraction), hz) << fraction;
    }
}

class TuningPanelInput : public ::testing::Test {
protected:
    // Scale 24 with 12 degrees keeps the cell editor visible, and the intervals {0, 7} start at
    // the two-note minimum, so the tests can reach both refusals and additions.
    TuningPanelInput() {
        ed.Named("scaleID") = 24;
        ed.Named("__tuningDegrees") = 12;
        ed.stateJson = R"({"params":{"customScaleIntervals":[0,7]}})";
        panel = ed.Attach<TuningPanel>(
            ed, kRect, [this] { ++closes; }, [this](bool open) { dialogs.push_back(open); });
    }
    // The panel's rectangles are in unscrolled content coordinates, so the scroll is subtracted to
    // get the pointer position: at scroll 42 a centre at y 300 is pressed at 258.
    void Press(const gfx::Rect& r) {
        panel->OnMouseDown(r.CenterX(), r.CenterY() - panel->scroll, qvtest::Left());
    }
    // The assertion returns from this helper only; a test whose menu is absent records the failure
    // and carries on with its next line.
    void Choose(int item) {
        ASSERT_NE(ed.lastMenu, nullptr);
        ed.lastMenu->SetChosenItemIdx(item);
        panel->OnPopupMenuSelection(ed.lastMenu, -1);
    }
    qvtest::FakeEditor ed;
    TuningPanel* panel = nullptr;
    int closes = 0;
    std::vector<bool> dialogs;
    // Every AnsweringDialog a test installs gets a pointer to this one list, so requests pile up
    // across dialogs.
    std::vector<qvg::FileDialogRequest> requests;
};

TEST_F(TuningPanelInput, CellsClearAndCopy) {
    Press(panel->CellRect(7));
    Press(panel->CellRect(0));
    EXPECT_TRUE(ed.messages.empty()) << "the root and the last two notes stay";
    Press(panel->CellRect(4));
    Press(panel->ClearRect());
    Press(panel->CopyRect());
    // The item index doubles as the built-in scale number: item 0 carries ScaleLabel(0), and
    // choosing item 3 sends BuiltinScaleIntervals(3).
    ASSERT_EQ(ed.lastMenu->NItems(), 23);
    EXPECT_STREQ(ed.lastMenu->GetItem(0)->text.c_str(), ScaleLabel(0));
    Choose(3);
    std::string copied = "customScale.edit {\"intervals\":[";
    for (std::size_t i = 0; i < BuiltinScaleIntervals(3).size(); ++i) {
        copied += (i ? "," : "") + std::to_string(BuiltinScaleIntervals(3)[i]);
    }
    copied += "],\"slot\":1}";
    EXPECT_EQ(ed.messages,
              (std::vector<std::string>{R"(customScale.edit {"intervals":[0,4,7],"slot":1})",
                                        R"(customScale.edit {"intervals":[0,7],"slot":1})", copied}));
    // Three accepted edits make three releases and three syncs; the two refused presses add none.
    EXPECT_EQ(ed.gestureReleases, 3);
    EXPECT_EQ(ed.syncs, 3);

    // A 19-note Scala tuning hides the editor even while scaleID is custom: the cells do nothing.
    ed.messages.clear();
    ed.Named("__tuningActive") = 1;
    ed.Named("__tuningDegrees") = 19;
    panel->OnMouseDown(panel->CellRect(4).CenterX(), panel->CellRect(4).CenterY(), qvtest::Left());
    EXPECT_TRUE(ed.messages.empty());
    panel->OnMouseDown(kRect.right - 40, kRect.top + 20, qvtest::Left());
    EXPECT_EQ(closes, 1);
}

TEST_F(TuningPanelInput, TuningMenuAndImport) {
    ed.Named("__tuningActive") = 1;
    ed.patchStrings["tuningBankName"] = "Just";
    ed.statuses["tuningBanks"] =
        R"([{"id":"just.scl","name":"Just"},{"id":"","name":"No id"},{"id":"x.scl","name":""},7,)"
        R"({"id":"pyth.scl","name":"Pythagorean"}])";
    Press(panel->TuningBoxRect());
    ASSERT_EQ(ed.lastMenu->NItems(), 3) << "banks without an id or a name are left out";
    EXPECT_EQ(ed.lastMenu->GetItem(0)->text, "STANDARD / 12 TET");
    // The check mark follows the active bank's name, so it sits on Just and not on the standard
    // entry.
    EXPECT_FALSE(ed.lastMenu->GetItem(0)->checked);
    EXPECT_TRUE(ed.lastMenu->GetItem(1)->checked);
    Choose(0);
    Press(panel->TuningBoxRect());
    // Item 2 is the fifth entry of the JSON. The index therefore has to be resolved against the
    // filtered banks, and the message carries the bank's id, not its name.
    Choose(2);
    Press(panel->TuningBoxRect());
    Choose(7); // outside the items
    EXPECT_EQ(ed.messages, (std::vector<std::string>{"tuningStandard ", "tuningBank pyth.scl"}));

    ed.messages.clear();
    // Both results carry the path, so only the status can decide whether an import is sent. The
    // callback still reports open and then closed for the cancelled dialog too.
    for (auto status : {qvg::FileDialogResult::Status::kCancelled, qvg::FileDialogResult::Status::kChosen}) {
        qvg::FileDialogResult result;
        result.status = status;
        result.path = "/home/u/tunings/meantone.scl";
        panel->SetFileDialog(std::make_unique<qvtest::AnsweringDialog>(result, &requests));
        Press(panel->LoadRect());
    }
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].mode, qvg::FileDialogRequest::Mode::kOpen);
    ASSERT_EQ(requests[0].filters.size(), 3u);
    EXPECT_EQ(requests[0].filters[0].name, "Scala tuning (*.scl)");
    EXPECT_EQ(requests[0].filters[0].patterns, std::vector<std::string>{"*.scl"});
    EXPECT_EQ(ed.messages, std::vector<std::string>{"tuningImport /home/u/tunings/meantone.scl"});
    EXPECT_EQ(dialogs, (std::vector<bool>{true, false, true, false}));

    // Without a dialog program the error line says so, until the next load.
    ed.statuses["tuning.error"] = "Invalid Scala tuning";
    qvg::FileDialogResult none;
    none.status = qvg::FileDialogResult::Status::kFailed;
    none.error = qvg::kNoDialogAvailable;
    panel->SetFileDialog(std::make_unique<qvtest::AnsweringDialog>(none, &requests));
    Press(panel->LoadRect());
    EXPECT_EQ(panel->ErrorText(), "Cannot open the file dialog: install zenity or kdialog");
    qvg::FileDialogResult cancelled;
    cancelled.status = qvg::FileDialogResult::Status::kCancelled;
    panel->SetFileDialog(std::make_unique<qvtest::AnsweringDialog>(cancelled, &requests));
    Press(panel->LoadRect());
    EXPECT_EQ(panel->ErrorText(), "Invalid Scala tuning");
    EXPECT_EQ(ed.messages.size(), 1u);
}

TEST_F(TuningPanelInput, ReferenceSliderAndScroll) {
    ed.Named("__tuningActive") = 1;
    ed.Named("tuningRefA4") = 440;
    // Content 406 in a panel 300 tall: the section scrolls under the fixed title row.
    panel->SetRect(gfx::Rect::MakeLTRB(420, 52, 860, 352));
    panel->SetTargetRect(panel->GetRect());
    EXPECT_FLOAT_EQ(panel->MaxScroll(), 106);
    // One notch is 42 px; ten more would pass the end, so the offset stops at 406 - 300 = 106.
    panel->OnMouseWheel(0, 0, {}, -1);
    EXPECT_FLOAT_EQ(panel->scroll, 42);
    panel->OnMouseWheel(0, 0, {}, -10);
    EXPECT_FLOAT_EQ(panel->scroll, 106);

    const gfx::Rect slider = panel->RefSliderRect();
    const float y = slider.CenterY() - panel->scroll;
    panel->OnMouseDown(slider.left, y, qvtest::Left());
    EXPECT_EQ(ed.Named("tuningRefA4"), 415);
    // Once pressed, the slider keeps following the pointer even 80 px below it, and 50 px past its
    // right end is held at 466.
    panel->OnMouseDrag(slider.right + 50, y + 80, 0, 0, qvtest::Left());
    EXPECT_EQ(ed.Named("tuningRefA4"), 466);
    panel->OnMouseUp(slider.right, y, qvtest::Left());
    panel->OnMouseDblClick(slider.CenterX(), y, qvtest::Left());
    EXPECT_EQ(ed.Named("tuningRefA4"), 440);

    // A drag elsewhere in the content scrolls it; opening again returns to the top.
    panel->OnMouseDown(kRect.left + 300, kRect.top + 60, qvtest::Left());
    // The content follows the pointer: 60 px down takes the offset from 106 to 46.
    panel->OnMouseDrag(kRect.left + 300, kRect.top + 120, 0, 60, qvtest::Left());
    EXPECT_FLOAT_EQ(panel->scroll, 46);
    panel->OnShown();
    EXPECT_FLOAT_EQ(panel->scroll, 0);
    // A press in the title row does nothing but close.
    ed.messages.clear();
    panel->OnMouseDown(kRect.left + 100, kRect.top + 20, qvtest::Left());
    EXPECT_TRUE(ed.messages.empty());
}

} // namespace
