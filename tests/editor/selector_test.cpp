/*
 * Checks the widgets that offer a choice: what their menus list, tick and disable, and what a
 * press or a chosen item sends on. Presses go through the fake editor's graphics as real input
 * would, which builds the menu; the choice itself is then played by `Choose`. The outcome is read
 * from the fake's logs of named writes, gestures, messages and overlays, so a test clears a log
 * before it looks at a new step.
 */
#include "editor/widgets/patch_selector.h"

#include <gtest/gtest.h>

#include "editor/widgets/excitation_mode_selector.h"
#include "editor/widgets/exciter_state.h"
#include "editor/widgets/knob.h"
#include "editor/widgets/param_selector.h"
#include "tests/editor/widget_fixture.h"

namespace {

using qvtest::FakeEditor;
using qvtest::Left;
using qvtest::Right;

// As the framework's menu answers a choice: the menu closes and the owner hears the item.
void Choose(qvg::Control& c, qvg::PopupMenu& menu, int item) {
    // The item's enabled flag isn't consulted here. A test can therefore push a disabled or
    // out-of-range item at its owner and see that the owner itself refuses it.
    c.GetUI()->DismissPopupMenu();
    menu.SetChosenItemIdx(item);
    c.OnPopupMenuSelection(&menu, 0);
}

TEST(SelectorTest, ExcitationModeSegmentsAndMorphs) {
    FakeEditor ed;
    auto* s = ed.Attach<qvskia::ExcitationModeSelector>(ed, gfx::Rect::MakeXYWH(100, 100, 120, 100));
    // The press lands at 0.4 of the width, inside the middle third. Index 1 of three types is
    // stored as 1 / 2 = 0.5.
    ed.UI().OnMouseDown(100 + 0.4f * 120, 120, Left());
    EXPECT_EQ(ed.writes, (std::vector<std::string>{"excitationMode=0.5000"}));
    EXPECT_EQ(s->SelectedIndex(), 1);
    ed.Named("excitationMode") = 0.25;
    EXPECT_EQ(s->SelectedIndex(), -1) << "between two types";
    ed.Named("excitationMode") = 1;
    EXPECT_EQ(s->SelectedIndex(), 2);
    ed.writes.clear();
    ed.UI().OnMouseDown(150, 120, Right());
    EXPECT_TRUE(ed.writes.empty()) << "the right button opens the menu and changes nothing";
    EXPECT_EQ(ed.menusShown, 1);
    EXPECT_FALSE(ed.lastMenu->GetItem(1)->enabled) << "no host parameter: no value to enter";
    ed.UI().DismissPopupMenu();
    ed.UI().OnMouseDblClick(150, 120, Left());
    // The double-click is at 50 of 120, in the middle segment, so a final 0 can't come from the
    // position; it is the reset. Only the last write is compared, so earlier ones from the same
    // click don't matter.
    ASSERT_FALSE(ed.writes.empty());
    EXPECT_EQ(ed.writes.back(), "excitationMode=0.0000");
}

TEST(SelectorTest, ResonatorModelMenuTicksAndSendsTheChoice) {
    FakeEditor ed;
    auto* s = ed.Attach<qvskia::ParamSelector>(ed, gfx::Rect::MakeXYWH(10, 10, 200, 44));
    ed.SetParamPlain(0, 3);
    ed.UI().OnMouseDown(20, 20, Left());
    ASSERT_EQ(s->Menu().NItems(), 12);
    EXPECT_TRUE(s->Menu().GetItem(3)->checked);
    EXPECT_EQ(s->Menu().GetItem(3)->text, "FM");
    EXPECT_FALSE(s->Menu().GetItem(2)->checked);
    Choose(*s, s->Menu(), 6);
    EXPECT_DOUBLE_EQ(ed.ParamValue(0), 6);
    // The first and last log entries are pinned so that the new value has to fall inside a gesture
    // on parameter 0.
    EXPECT_EQ(ed.gestures.front(), "begin 0");
    EXPECT_EQ(ed.gestures.back(), "end 0");
}

TEST(SelectorTest, PatchSelectorMenuSeparatorsLimitsAndToggle) {
    FakeEditor ed;
    // The "-" entry becomes a separator but keeps its index, so Dorian is item 3 and is written as
    // 3. The final argument is the limit: items from index 4 on are listed but can't be chosen.
    auto* s = ed.Attach<qvskia::PatchSelector>(
        ed, gfx::Rect::MakeXYWH(10, 10, 120, 44), "scaleID", "SCALE",
        std::vector<std::string>{"Major", "Minor", "-", "Dorian", "Lydian", "Aeolian"}, 0, -1, 4);
    ed.Named("scaleID") = 1;
    EXPECT_EQ(s->Text(), "Minor");
    ed.UI().OnMouseDown(20, 20, Left());
    ASSERT_EQ(s->Menu().NItems(), 6);
    EXPECT_TRUE(s->Menu().GetItem(2)->separator);
    EXPECT_TRUE(s->Menu().GetItem(1)->checked);
    EXPECT_FALSE(s->Menu().GetItem(4)->enabled);
    Choose(*s, s->Menu(), 5);
    EXPECT_TRUE(ed.writes.empty()) << "an item past the limit is ignored even when the menu lets it through";
    Choose(*s, s->Menu(), 3);
    EXPECT_EQ(ed.writes, (std::vector<std::string>{"scaleID=3.0000"}));
    // A stored value outside the list has no item to name, so the text falls back to a fixed word.
    ed.Named("scaleID") = 40;
    EXPECT_EQ(s->Text(), "Custom");

    auto* seed = ed.Attach<qvskia::PatchSelector>(ed, gfx::Rect::MakeXYWH(200, 10, 60, 80), "seedRegular",
                                                  "SEED", std::vector<std::string>{});
    seed->toggleMode = true;
    ed.writes.clear();
    ed.UI().OnMouseDown(230, 20, Left());
    // The fake stores a named write as well as logging it, so the second press reads 1 and turns
    // it back to 0.
    ed.UI().OnMouseDown(230, 20, Left());
    EXPECT_EQ(ed.writes, (std::vector<std::string>{"seedRegular=1.0000", "seedRegular=0.0000"}));
    EXPECT_EQ(seed->Menu().NItems(), 0) << "no menu opens";
}

TEST(SelectorTest, ExciterSelectorFollowsTheExciterState) {
    FakeEditor ed;
    std::vector<std::string> labels(qvskia::kExciterItemLabels,
                                    qvskia::kExciterItemLabels + qvskia::kExciterItemCount);
    auto* s = ed.Attach<qvskia::PatchSelector>(ed, gfx::Rect::MakeXYWH(10, 10, 160, 44), "exciterMode",
                                               "EXCITER", labels);
    qvskia::AttachIntSource(ed, *s);
    ed.SetParamPlain(0, 2); // a physical model
    // The slot's kind and the menu's index are different numberings: kind 8 is item 4. The source
    // attached above translates when reading, and a choice goes out as the item's number.
    ed.Named("exciterSlotAKind") = 8;
    EXPECT_EQ(s->CurrentIndex(), 4);
    EXPECT_EQ(s->Text(), "Flow");
    ed.UI().OnMouseDown(20, 20, Left());
    EXPECT_EQ(s->Menu().NItems(), 10) << "\"Vocal Synth\" is hidden without the voice engine";
    EXPECT_TRUE(s->Menu().GetItem(4)->checked);
    EXPECT_FALSE(s->Menu().GetItem(8)->enabled) << "Ext/Voice needs an external input";
    EXPECT_FALSE(s->Menu().GetItem(9)->enabled);
    Choose(*s, s->Menu(), 4);
    EXPECT_EQ(ed.messages, (std::vector<std::string>{"exciterA 4"}));

    ed.Named("exciterMode") = 2;
    // With slot A at kind 0 the text follows "exciterMode" instead, and is marked as classic.
    ed.Named("exciterSlotAKind") = 0;
    EXPECT_EQ(s->Text(), "Pluck (classic)");
    ed.Named("vocalSynth") = 1;
    ed.Named("exciterMode") = 6;
    EXPECT_EQ(s->Text(), "Vocal Synth (mallet)");
    ed.SetParamPlain(0, 7); // a synth model disables the slot kinds
    // The menu is opened again so that its enabled flags are worked out for the model just set.
    ed.UI().OnMouseDown(20, 20, Left());
    EXPECT_FALSE(s->Menu().GetItem(1)->enabled);
    EXPECT_TRUE(s->Menu().GetItem(0)->enabled);
}

TEST(SelectorTest, ModMenuEntriesAssignRemoveAndEdit) {
    FakeEditor ed;
    auto* k = ed.Attach<qvskia::Knob>(ed, gfx::Rect::MakeXYWH(100, 100, 70, 100), 2);
    ASSERT_GE(k->Menu().Target(), 0);
    // The fake serves no entries; give the menu three through a subclass of the host.
    class Host : public FakeEditor {
    public:
        // Serves the same entries for any target. The last flag of an entry is whether it can be
        // chosen, so only "MOD 3" is disabled.
        std::vector<ModMenuItem> ModMenuEntries(int) const override {
            ModMenuItem assign{ModMenuItemKind::Slot, "MOD 2", 1, false, true};
            ModMenuItem off{ModMenuItemKind::Slot, "MOD 3", 2, false, false};
            ModMenuItem remove{ModMenuItemKind::RemoveAll, "Remove Modulation", -1, false, true};
            ModMenuItem edit{ModMenuItemKind::EditSlot, "Edit MOD 2", 1, false, true};
            return {assign, off, remove, edit};
        }
    } host;
    auto* knob = host.Attach<qvskia::Knob>(host, gfx::Rect::MakeXYWH(100, 100, 70, 100), 2);
    const int target = knob->Menu().Target();
    host.UI().OnMouseDown(135, 150, Right());
    // Two items stand ahead of the host's four entries, so entry n is item n + 2: assign is 2, the
    // disabled slot 3, remove 4 and edit 5. Item 9 lies past the end and has to do nothing.
    ASSERT_EQ(knob->Menu().Menu().NItems(), 6);
    Choose(*knob, knob->Menu().Menu(), 2);
    Choose(*knob, knob->Menu().Menu(), 3); // disabled: nothing
    Choose(*knob, knob->Menu().Menu(), 4);
    Choose(*knob, knob->Menu().Menu(), 5);
    Choose(*knob, knob->Menu().Menu(), 9);
    EXPECT_EQ(host.messages,
              (std::vector<std::string>{"mod.assign {\"target\":" + std::to_string(target) + ",\"slot\":1}",
                                        "mod.removeTarget {\"target\":" + std::to_string(target) + "}"}));
    // Editing sends no message; it reaches the host as one ShowOverlay call, logged as index and
    // argument.
    EXPECT_EQ(host.overlays, (std::vector<std::string>{"1 1"}));
}

} // namespace
