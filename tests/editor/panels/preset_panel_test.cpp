// The preset browser over a fixture library: tabs, search, headings and counter, the list
// geometry, the messages its clicks, keys and entries send, and the confirmation prompts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "editor/panels/preset_panel.h"
#include "framework/graphics/graphics.h"
#include "tests/editor/widget_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using nlohmann::json;
using qvskia::PresetBrowser;
using qvskia::PresetPanel;

// Builds one library row. The subtitle is derived from the name, so a search for part of a name
// matches in both fields, and "index" is 0 in every row, so rows can be told apart by id but not
// by index. A negative heat leaves the key out.
json Row(const std::string& id, const std::string& kind, const std::string& name, const std::string& group,
         bool favorite = false, double heat = -1) {
    json r = {{"id", id},       {"kind", kind},         {"name", name}, {"subtitle", name + " description"},
              {"group", group}, {"favorite", favorite}, {"index", 0}};
    if (heat >= 0)
        r["heat"] = heat;
    return r;
}

// Factory rows in two groups, curated rows (one a favourite also listed as factory), user rows.
json FixtureLibrary() {
    // The order matters: tests address rows by position, with f:0 at 0 and the current sound f:1
    // at 1. No row has a kind other than factory, curated or user, which is what leaves tabs 2 and
    // 3 hidden.
    json rows = json::array();
    rows.push_back(Row("f:0", "factory", "Glass Choir", "FACTORY PADS", true, 0.2));
    rows.push_back(Row("f:1", "factory", "Night Bell", "FACTORY PADS", false, 0.5));
    rows.push_back(Row("f:2", "factory", "Kalimba Dust", "FACTORY KEYS", false, 0.8));
    rows.push_back(Row("f:3", "factory", "Brass Ghost", "FACTORY KEYS"));
    rows.push_back(Row("i:4", "curated", "Hollow Reed", "CURATED WINDS", true, 0.3));
    rows.push_back(Row("i:5", "curated", "Velvet Horn", "CURATED WINDS"));
    rows.push_back(Row("f:0", "curated", "Glass Choir", "CURATED WINDS", true, 0.2));
    rows.push_back(Row("u:Morning", "user", "Morning", "YOUR SOUNDS"));
    rows.push_back(Row("u:Drone", "user", "Drone", "YOUR SOUNDS", true));
    return {{"rows", rows}, {"currentID", "f:1"}, {"name", "Night Bell"}, {"dirty", true}, {"holdKey", false},
            {"error", ""}};
}

class PresetPanelTest : public ::testing::Test {
protected:
    // The library is published before the panel attaches, since attaching reads it. Attaching also
    // sends a refresh message; clearing the logs afterwards lets each test start from an empty
    // message list.
    void SetUp() override {
        library = FixtureLibrary();
        Publish();
        panel = ed.Attach<PresetPanel>(ed.bridge, gfx::Rect::MakeLTRB(16, 52, 456, 744), [this] { ++closes; },
                                       [this](bool open) { dialogStates.push_back(open); });
        ed.ClearLogs();
    }
    // Rewrites both statuses from the library, with the given error or none. It does not tell the
    // panel: the new text counts only when the panel next reads it, on Refresh or after sending a
    // message. Calling it without an argument therefore also clears an earlier refusal.
    void Publish(const std::string& error = "") {
        library["error"] = error;
        ed.statuses["presets"] = library.dump();
        json small = library;
        small.erase("rows");
        ed.statuses["presets.status"] = small.dump();
    }
    // The listed rows in display order, after tab and search have been applied, not the whole
    // library.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int i = 0; i < panel->model.Count(); ++i)
            names.push_back(panel->model.RowText(i, "name"));
        return names;
    }
    // Presses the middle of a rectangle. Callers take the rectangle from the model just before the
    // click, because tab, scroll position and message line all move the targets.
    void Click(const gfx::Rect& r, bool right = false) {
        panel->OnMouseDown(r.CenterX(), r.CenterY(), right ? qvtest::Right() : qvtest::Left());
    }
    qvg::KeyPress Key(std::uint32_t key, bool shift = false) {
        qvg::KeyPress k;
        k.key = key;
        k.shift = shift;
        return k;
    }

    qvtest::FakeEditor ed;
    json library;
    PresetPanel* panel = nullptr;
    int closes = 0;
    std::vector<bool> dialogStates;
};

TEST_F(PresetPanelTest, AttachingRefreshesAndSelectsTheCurrentSound) {
    // A second editor is needed because SetUp has already cleared the messages of the first. It
    // gets the same statuses before its panel attaches.
    qvtest::FakeEditor other;
    other.statuses = ed.statuses;
    auto* p = other.Attach<PresetPanel>(other.bridge, gfx::Rect::MakeLTRB(16, 52, 456, 744), [] {}, [](bool) {});
    // A message is a verb, a space and an argument; the space stays when the argument is empty.
    ASSERT_EQ(other.messages.size(), 1u);
    EXPECT_EQ(other.messages[0], "preset.refresh ");
    EXPECT_EQ(p->model.selectedRow, 1) << "Night Bell is the current sound";
    EXPECT_TRUE(p->model.IsCurrentRow(1));
}

TEST_F(PresetPanelTest, TabsAndSearchListTheirRows) {
    struct Case {
        int tab;
        std::string search;
        std::vector<std::string> names;
        std::string counter;
    };
    // The counter shows four rows at most here: the panel is 692 high, which leaves 692 - 148 - 88
    // = 456 for the list, and five rows under a single heading would already need 5 x 90 + 25 - 8
    // = 467. ALL keeps both copies of f:0, while FAVORITES lists an id once.
    const std::vector<Case> cases = {
        {0, "", {"Glass Choir", "Night Bell", "Kalimba Dust", "Brass Ghost", "Hollow Reed", "Velvet Horn", "Glass Choir",
                 "Morning", "Drone"}, "1-4 / 9"},
        {1, "", {"Glass Choir", "Hollow Reed", "Drone"}, "1-3 / 3"}, // the curated copy of f:0 once
        {4, "", {"Hollow Reed", "Velvet Horn", "Glass Choir"}, "1-3 / 3"},
        {5, "", {"Glass Choir", "Night Bell", "Kalimba Dust", "Brass Ghost"}, "1-4 / 4"},
        {6, "", {"Morning", "Drone"}, "1-2 / 2"},
        {0, "kEyS", {"Kalimba Dust", "Brass Ghost"}, "1-2 / 2"}, // the group "FACTORY KEYS", any case
        {6, "zzz", {}, "0-0 / 0"},
    };
    for (const Case& c : cases) {
        panel->model.tab = c.tab;
        panel->model.searchText = c.search;
        // The counter starts from the first shown row, so a scroll position left by an earlier
        // case would change its text.
        panel->model.scrollRow = 0;
        // Setting the fields does not rebuild the list; ApplyFilter does, and must come after
        // them.
        panel->model.ApplyFilter();
        EXPECT_EQ(Names(), c.names) << "tab " << c.tab << " search " << c.search;
        EXPECT_EQ(panel->model.CounterText(), c.counter) << "tab " << c.tab;
    }
    // The last case leaves YOURS selected with "zzz" as the search. The search decides the text
    // first; only once it is cleared does the tab's own hint appear.
    EXPECT_EQ(panel->model.EmptyText(), "No matching sounds") << "a search on YOURS is no YOURS hint";
    panel->model.searchText.clear();
    panel->model.ApplyFilter();
    EXPECT_EQ(panel->model.EmptyText(), "Nothing saved yet. Dial a sound and Save it.");
}

TEST_F(PresetPanelTest, TabCellsCloseUpOverMissingKindsAndKeepTakesTheNextCell) {
    // TabRect is the fixed slot of a number and TabCell the place where a tab is really drawn.
    // With 2 and 3 hidden, tabs 0, 1, 4, 5 and 6 take slots 0 to 4 and KEEP takes slot 5.
    PresetBrowser& m = panel->model;
    EXPECT_FALSE(m.TabVisible(2));
    EXPECT_FALSE(m.TabVisible(3));
    // ALL FAVORITES CURATED FACTORY on the first line, YOURS and KEEP on the second.
    EXPECT_EQ(m.TabCell(4).left, m.TabRect(2).left);
    // Slot 4 is the first of the second line, as a line holds four.
    EXPECT_EQ(m.TabCell(6).top, m.bounds.top + 113);
    EXPECT_EQ(m.TabCell(qvskia::kPresetKeepTab).left, m.TabRect(5).left);
    EXPECT_TRUE(m.TabCell(2).IsEmpty());

    // The curated tab has to be the chosen one before its rows vanish, or the fall back to ALL
    // would not be exercised.
    Click(m.TabCell(4));
    EXPECT_EQ(m.tab, 4);
    json kept = json::array();
    for (const json& r : library["rows"])
        if (r["kind"] != "curated")
            kept.push_back(r);
    library["rows"] = kept;
    Publish();
    // Until this call the model still holds the old rows and the tab stays visible.
    panel->Refresh(true);
    EXPECT_EQ(m.tab, 0) << "the curated tab is gone: back to ALL";
}

TEST_F(PresetPanelTest, ListGeometryHeadingsAndScrolling) {
    // A bare model with no panel or editor behind it, as the geometry depends only on the bounds,
    // the rows and the message line.
    PresetBrowser m;
    m.bounds = gfx::Rect::MakeLTRB(0, 0, 440, 836); // a list of 600 (148 .. 748)
    json rows = json::array();
    for (int i = 0; i < 20; ++i)
        rows.push_back(Row("f:" + std::to_string(i), "factory", "Sound " + std::to_string(i), "ONE GROUP"));
    // Rows alone are enough; the current sound and the flags may be missing.
    m.SetState({{"rows", rows}});
    ASSERT_FLOAT_EQ(m.ListHeight(), 600);
    EXPECT_EQ(m.VisibleRowCount(), 6) << "6 x 90 + 25 - 8 fits, 7 rows do not";
    EXPECT_TRUE(m.IsGroupStart(0));
    EXPECT_FALSE(m.IsGroupStart(1));
    // The 25 is the heading above the first row of a group. Row 1 follows after one pitch of 90,
    // as it belongs to the same group and has no heading.
    EXPECT_FLOAT_EQ(m.RowRect(0).top, 148 + 25);
    EXPECT_FLOAT_EQ(m.RowRect(1).top, 148 + 25 + 90);
    // 20 rows less the 6 that fit: at first row 14 the last page is exactly full.
    EXPECT_EQ(m.MaxScrollRow(), 14);
    m.scrollRow = 5;
    EXPECT_TRUE(m.IsGroupStart(5)) << "the first shown row carries the heading again";
    // First row 5 shows rows 5 to 10, and the counter counts from one.
    EXPECT_EQ(m.CounterText(), "6-11 / 20");
    // Set directly, the value is out of range until ApplyFilter clamps it.
    m.scrollRow = 99;
    m.ApplyFilter();
    EXPECT_EQ(m.scrollRow, 14) << "clamped to the largest first row";
    // At the largest scroll position the thumb must touch the bottom of the list, with no gap and
    // no overshoot.
    EXPECT_FLOAT_EQ(m.ThumbTop() + m.ThumbHeight(), m.ListBottom());
    m.statusMessage = "x";
    EXPECT_FLOAT_EQ(m.ListTop(), 170) << "a message line pushes the list down";
}

TEST_F(PresetPanelTest, TheWheelMovesThreeRowsANotch) {
    PresetBrowser& m = panel->model;
    m.scrollRow = 0;
    // A negative delta moves down the list. The expectation is capped by the largest first row, so
    // it holds even if the fixture had fewer than three rows to scroll.
    panel->OnMouseWheel(100, 400, {}, -1);
    EXPECT_EQ(m.scrollRow, std::min(3, m.MaxScrollRow()));
    m.scrollRow = 0;
    // Cleared so that the two small steps below start without a remainder.
    panel->wheelAccumulator = 0;
    panel->OnMouseWheel(100, 400, {}, -0.2f);
    EXPECT_EQ(m.scrollRow, 0) << "0.6 of a row waits";
    // 0.6 and 0.6 make 1.2 rows: one row is scrolled and 0.2 is kept for the next event.
    panel->OnMouseWheel(100, 400, {}, -0.2f);
    EXPECT_EQ(m.scrollRow, 1);
    // Fifteen rows up from row 1 stops at 0. Keeping the unused distance would make the next turn
    // downwards seem dead.
    panel->OnMouseWheel(100, 400, {}, 5);
    EXPECT_EQ(m.scrollRow, 0);
    EXPECT_EQ(panel->wheelAccumulator, 0) << "the end of the list drops the remainder";
}

TEST_F(PresetPanelTest, DeleteArmsSureThenDeletesAndAnotherRowRearms) {
    PresetBrowser& m = panel->model;
    m.tab = 6;
    m.ApplyFilter();
    // The first click only stores the row's id. Because the id is kept and not the position, a
    // confirmation cannot pass to another preset that moves into the same place.
    Click(m.DeleteRect(m.RowRect(0)));
    EXPECT_EQ(panel->deleteArmedId, "u:Morning");
    EXPECT_TRUE(ed.messages.empty());
    Click(m.DeleteRect(m.RowRect(1)));
    EXPECT_EQ(panel->deleteArmedId, "u:Drone") << "the second row is armed, nothing deleted";
    EXPECT_TRUE(ed.messages.empty());
    // Only a second click on the row that is armed sends the deletion, and sending it disarms.
    Click(m.DeleteRect(m.RowRect(1)));
    EXPECT_EQ(ed.messages, std::vector<std::string>{"preset.delete u:Drone"});
    EXPECT_TRUE(panel->deleteArmedId.empty());
}

TEST_F(PresetPanelTest, SavingOverAnExistingNameAsksToReplace) {
    Click(panel->model.BottomRect(0));
    ASSERT_TRUE(ed.UI().IsInTextEntry());
    EXPECT_EQ(ed.UI().GetTextField()->Text(), "Night Bell") << "the entry holds the current name";
    // Refusal and reason must be set before the commit, because the panel sends the message and
    // reads the error within that one call.
    ed.acceptMessages = false;
    Publish("A preset with that name already exists");
    ed.UI().GetTextField()->SetText("Morning");
    ed.UI().CommitTextEntry();
    EXPECT_EQ(ed.messages.back(), "preset.save Morning");
    // The reason raises the prompt, not the refusal alone: the last part of this test is refused
    // with an empty error and gets no prompt.
    ASSERT_TRUE(panel->saveOverwritePending);
    EXPECT_EQ(panel->model.statusMessage, "A preset with that name already exists");

    ed.acceptMessages = true;
    Publish();
    // The prompt sends the refused name again with the overwriting verb, so the panel has to keep
    // "Morning" after the text entry has closed.
    Click(panel->model.PromptRect());
    EXPECT_EQ(ed.messages.back(), "preset.saveOverwrite Morning");
    EXPECT_FALSE(panel->saveOverwritePending);

    ed.acceptMessages = false;
    Publish(); // a refusal without a reason
    Click(panel->model.BottomRect(0));
    // Committed unchanged, the entry sends the name it was filled with.
    ed.UI().CommitTextEntry();
    EXPECT_FALSE(panel->saveOverwritePending);
    EXPECT_EQ(panel->model.statusMessage, "Preset action could not be completed");
}

TEST_F(PresetPanelTest, ClicksKeysAndMenuSendTheirMessages) {
    PresetBrowser& m = panel->model;
    // Attaching selected the current sound, so the selection has to be taken away first.
    m.selectedRow = -1;
    panel->OnKeyDown(0, 0, Key(qvg::kKeyReturn));
    EXPECT_TRUE(ed.messages.empty()) << "Enter without a selection does nothing";
    EXPECT_TRUE(panel->OnKeyDown(0, 0, Key(qvg::kKeyDown)));
    EXPECT_EQ(m.selectedRow, 0) << "Down from nothing selects the first row";
    // Moves on to row 1, which is f:1 in the ALL tab.
    panel->OnKeyDown(0, 0, Key(qvg::kKeyDown));
    ed.acceptMessages = false;
    Publish("No such preset");
    panel->OnKeyDown(0, 0, Key(qvg::kKeyReturn));
    EXPECT_EQ(ed.messages.back(), "preset.load f:1");
    EXPECT_EQ(closes, 0) << "a failed load keeps the browser open";
    EXPECT_EQ(m.statusMessage, "No such preset");

    ed.acceptMessages = true;
    Publish();
    // The star lies inside the row, so it has to be tested before the row itself; otherwise this
    // click would load the sound and close the browser.
    Click(m.StarRect(m.RowRect(0)));
    EXPECT_EQ(ed.messages.back(), "preset.favorite f:0");
    // KEEP sends the opposite of the published "holdKey", which is false in the fixture.
    Click(m.TabCell(qvskia::kPresetKeepTab));
    EXPECT_EQ(ed.messages.back(), "preset.hold true");

    Click(m.RowRect(0), true);
    EXPECT_EQ(panel->rowMenu.NItems(), 2) << "a factory row: load and favourite";
    m.tab = 6;
    m.ApplyFilter();
    Click(m.RowRect(0), true);
    ASSERT_EQ(panel->rowMenu.NItems(), 3) << "a user row can also be deleted";
    EXPECT_EQ(panel->rowMenu.GetItem(1)->text, "Add favorite");
    // Stands for choosing the third entry, since no real menu opens in the test. Deleting from the
    // menu only arms the row, like a first click on its delete button; the file goes only after
    // SURE? is clicked.
    panel->rowMenu.SetChosenItemIdx(2);
    panel->OnPopupMenuSelection(&panel->rowMenu, 0);
    EXPECT_EQ(panel->deleteArmedId, "u:Morning");
    EXPECT_EQ(m.statusMessage, "Click SURE? beside the preset to delete its file");

    // Morning is still armed here. Loading another row has to drop that, so a later single click
    // cannot delete it.
    Click(m.RowRect(1));
    EXPECT_EQ(ed.messages.back(), "preset.load u:Drone");
    EXPECT_EQ(closes, 1) << "a sound that loads closes the browser";
    EXPECT_TRUE(panel->deleteArmedId.empty());

    EXPECT_FALSE(panel->OnKeyDown(0, 0, Key(qvg::kKeyEscape, true))) << "Shift+Escape is not the panel's";
    // Escape and a successful load share the same close callback, hence the second count.
    EXPECT_TRUE(panel->OnKeyDown(0, 0, Key(qvg::kKeyEscape)));
    EXPECT_EQ(closes, 2);
}

TEST_F(PresetPanelTest, SearchEntryFiltersTheList) {
    Click(panel->model.SearchRect());
    ASSERT_TRUE(ed.UI().IsInTextEntry());
    ed.UI().GetTextField()->SetText("GLASS");
    ed.UI().CommitTextEntry();
    // The search ignores case and finds both copies of f:0, because ALL does not merge them.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Glass Choir", "Glass Choir"}));
    // Row 1 was selected as Night Bell, which no longer matches. Keeping the number would silently
    // select the second Glass Choir.
    EXPECT_EQ(panel->model.selectedRow, -1);
}

TEST_F(PresetPanelTest, ImportAndExportGoThroughTheFileDialog) {
    using Status = qvg::FileDialogResult::Status;
    std::vector<qvg::FileDialogRequest> seen;
    // Gives the panel a new dialog that answers at once with the given result and notes the
    // request in "seen". No window opens, so the effects can be checked right after the click.
    auto answer = [&](Status status, const std::string& path, const std::string& error = "") {
        panel->SetFileDialog(
            std::make_unique<qvtest::AnsweringDialog>(qvg::FileDialogResult{status, path, error}, &seen));
    };
    std::vector<std::pair<FilePurpose, std::string>> grants;
    panel->SetPathGrant([&](FilePurpose purpose, const std::string& path) { grants.emplace_back(purpose, path); });
    // The space shows that the path is sent whole and unquoted, as everything after the verb.
    answer(Status::kChosen, "/tmp/a b.json");
    ed.acceptMessages = false;
    // The capitals show that the reason is matched in any case.
    Publish("Preset name COLLISION with an existing one");
    Click(panel->model.BottomRect(1));
    EXPECT_EQ(ed.messages.back(), "preset.import /tmp/a b.json");
    ASSERT_TRUE(panel->importOverwritePending);
    // The owner is told when the dialog opens and again when it is done, so the two calls must
    // come as a pair.
    EXPECT_EQ(dialogStates, (std::vector<bool>{true, false}));
    EXPECT_EQ(seen.back().mode, qvg::FileDialogRequest::Mode::kOpen);

    ed.acceptMessages = true;
    Publish();
    // Uses the path kept from the refused import and asks no second time.
    Click(panel->model.PromptRect());
    EXPECT_EQ(ed.messages.back(), "preset.importOverwrite /tmp/a b.json");
    EXPECT_FALSE(panel->importOverwritePending);

    ed.acceptMessages = false;
    Publish("file exists");
    Click(panel->model.BottomRect(2));
    EXPECT_EQ(seen.back().fileName, "Quorvel.json");
    EXPECT_EQ(ed.messages.back(), "preset.export /tmp/a b.json");
    EXPECT_FALSE(panel->importOverwritePending) << "an export never prompts";
    // Each send of a chosen path is granted first; the replace after a refused import too.
    const std::vector<std::pair<FilePurpose, std::string>> granted = {{FilePurpose::PresetImport, "/tmp/a b.json"},
                                                                      {FilePurpose::PresetImport, "/tmp/a b.json"},
                                                                      {FilePurpose::PresetExport, "/tmp/a b.json"}};
    EXPECT_EQ(grants, granted);

    // The messages are counted because the last one would still be the export and would hide an
    // unwanted send.
    const std::size_t sent = ed.messages.size();
    answer(Status::kCancelled, "");
    Click(panel->model.BottomRect(1));
    EXPECT_EQ(ed.messages.size(), sent) << "a cancel sends nothing";
    // No message is sent, so this text comes from the dialog's own error and not from the
    // published status.
    answer(Status::kFailed, "", qvg::kNoDialogAvailable);
    Click(panel->model.BottomRect(1));
    EXPECT_EQ(panel->model.statusMessage, "Cannot open preset file dialog: install zenity or kdialog");
    EXPECT_EQ(grants, granted) << "a cancelled or failed dialog grants nothing";
}

// The dialog adds no extension: an exported name gets ".json" (so the import's filter shows it), and
// never by replacing a file of that name the dialog did not offer for replacing.
TEST_F(PresetPanelTest, AnExportedNameGetsTheJsonExtension) {
    using Status = qvg::FileDialogResult::Status;
    TempFolder folder("qv_preset_export");
    std::vector<qvg::FileDialogRequest> seen;
    { std::ofstream((folder / "Taken.json").string()) << "{}"; }
    struct Case {
        std::string chosen;
        std::string sent; // empty: nothing is sent
    };
    // An extension counts as JSON in any case. "Pad v1.5" ends in ".5", which is part of the name,
    // so ".json" is appended and replaces nothing. "Taken.json" passes because the dialog itself
    // offered that file, while "Taken" would only reach it through the added extension and is
    // stopped. 252 letters and ".json" make 257, beyond the usual limit of 255 for a file name.
    const Case cases[] = {{(folder / "My Pad").string(), (folder / "My Pad").string() + ".json"},
                          {(folder / "Pad.JSON").string(), (folder / "Pad.JSON").string()},
                          {(folder / "Pad v1.5").string(), (folder / "Pad v1.5").string() + ".json"},
                          {(folder / "Taken.json").string(), (folder / "Taken.json").string()},
                          {(folder / "Taken").string(), ""},
                          // A name whose status cannot be read goes on; the export reports its own error.
                          {(folder / std::string(252, 'n')).string(), (folder / std::string(252, 'n')).string() + ".json"}};
    for (const Case& c : cases) {
        panel->SetFileDialog(std::make_unique<qvtest::AnsweringDialog>(qvg::FileDialogResult{Status::kChosen, c.chosen, ""},
                                                                     &seen));
        // Messages pile up over the cases, so each case compares with the count before its click.
        const std::size_t sent = ed.messages.size();
        Click(panel->model.BottomRect(2));
        if (c.sent.empty()) {
            EXPECT_EQ(ed.messages.size(), sent) << c.chosen;
            // The editor reported no error here; the panel found the existing file itself and uses
            // the same words as a refused save.
            EXPECT_EQ(panel->model.statusMessage, "A preset with that name already exists");
        } else {
            ASSERT_EQ(ed.messages.size(), sent + 1) << c.chosen;
            EXPECT_EQ(ed.messages.back(), "preset.export " + c.sent);
        }
    }
}

TEST_F(PresetPanelTest, UnreadableOrMissingStateIsReportedNotThrown) {
    ed.statuses["presets"] = "{not json";
    panel->Refresh(false);
    EXPECT_EQ(panel->model.statusMessage, "Cannot read preset browser state");
    EXPECT_EQ(panel->model.Count(), 9) << "the old rows stay";
    // Entries that are not objects are skipped, so one row of three remains. Values of the wrong
    // type read as missing: the name is empty and "favorite" is false.
    ed.statuses["presets"] = R"({"rows":[1,"x",{"name":7,"favorite":"yes"}],"currentID":3})";
    panel->Refresh(false);
    ASSERT_EQ(panel->model.Count(), 1);
    EXPECT_EQ(panel->model.RowText(0, "name"), "");
    // Neither the row nor the state has a usable id, and two missing ids must not count as a
    // match.
    EXPECT_FALSE(panel->model.IsCurrentRow(0));
    EXPECT_EQ(panel->model.CurrentName(), "Current sound");
    EXPECT_FALSE(panel->model.RowFlag(0, "favorite"));
    // An empty name (the first start's sound) reads as the default too, not as a lone "*".
    ed.statuses["presets"] = R"({"rows":[],"name":"","dirty":true})";
    panel->Refresh(false);
    EXPECT_EQ(panel->model.CurrentName(), "Current sound");
}

} // namespace
