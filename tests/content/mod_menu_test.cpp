/*
 * Checks the logic behind the modulation menu: which entries a target gets, which targets a slot
 * can still take, and the texts and preview curves shown for a slot. Slots are built in memory and
 * results are plain values, so neither a patch nor an engine is involved.
 */
#include "content/mod_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

ModSlot On(std::initializer_list<int> targets, int type = 1) {
    ModSlot slot;
    slot.type = type;
    for (int t : targets) {
        slot.routes.push_back({t, 0.5});
    }
    return slot;
}

} // namespace

TEST(ModMenu, EntriesForATarget) {
    ModSlots slots;
    EXPECT_TRUE(BuildModMenu(slots, 14, true).empty());
    EXPECT_TRUE(BuildModMenu(slots, 52, true).empty());
    EXPECT_TRUE(BuildModMenu(slots, -1, true).empty());

    // Slot 1 is full and can't take target 7. Slot 4 has a route to 7 but is off: its entry stays
    // enabled and unticked, and it doesn't count as modulating, so no remove or edit entries
    // appear.
    slots[1] = On({1, 2, 3, 4});
    slots[4] = On({7}, 0);
    std::vector<ModMenuItem> menu = BuildModMenu(slots, 7, true);
    ASSERT_EQ(menu.size(), 8u);
    EXPECT_EQ(menu[0].label, "MOD 1");
    EXPECT_FALSE(menu[1].enabled); // four routes
    EXPECT_EQ(menu[4].label, "MOD 5 (off)");
    EXPECT_TRUE(menu[4].enabled);
    EXPECT_FALSE(menu[4].ticked);
    for (const ModMenuItem& item : menu) {
        EXPECT_EQ(item.kind, ModMenuItemKind::Slot);
    }

    slots[2] = On({7});
    slots[5] = On({7});
    menu = BuildModMenu(slots, 7, true);
    // Eight slot entries, one remove entry, and one edit entry for each of the two slots driving
    // target 7. Labels count from 1, so slot 5 reads MOD 6.
    ASSERT_EQ(menu.size(), 11u);
    EXPECT_TRUE(menu[2].ticked);
    EXPECT_EQ(menu[8].kind, ModMenuItemKind::RemoveAll);
    EXPECT_EQ(menu[8].label, "Remove Modulation");
    EXPECT_EQ(menu[8].slot, -1);
    EXPECT_EQ(menu[9].label, "Edit MOD 3");
    EXPECT_EQ(menu[10].label, "Edit MOD 6");
    EXPECT_EQ(menu[10].slot, 5);
    EXPECT_EQ(BuildModMenu(slots, 7, false).size(), 9u);
    slots[5] = ModSlot{};
    menu = BuildModMenu(slots, 7, true);
    ASSERT_EQ(menu.size(), 10u);
    EXPECT_EQ(menu[9].label, "Edit Modulation");
}

TEST(ModMenu, AssignableTargets) {
    ModSlots slots;
    slots[0] = On({3, 20});
    // Targets run from 0 to 51 without 14, which leaves 51. Index 9 names no slot, so nothing more
    // is taken off; slot 0 also loses its own two routes, giving 49.
    const std::vector<int> all = AssignableModTargets(slots, 9);
    EXPECT_EQ(all.size(), 51u);
    EXPECT_EQ(std::count(all.begin(), all.end(), 14), 0);
    EXPECT_EQ(AssignableModTargets(slots, 0).size(), 49u);
}

TEST(ModMenu, RateAndSummaryTexts) {
    ModSlot s = On({});
    // 1.00005 is close enough to 1 to take its name, while 0.7 matches no division. Slow free
    // rates read as a period: 0.05 Hz is 20.0 s.
    const struct {
        bool sync;
        double beats;
        double rate;
        const char* text;
    } cases[] = {
        {true, 0.75, 1, "1/8D"},  {true, 0.7, 1, "0.7 beats"},      {true, 1.00005, 1, "1/4"},
        {false, 1, 2, "2.00 Hz"}, {false, 1, 0.05, "20.0 s"},       {false, 1, 0, "held"},
        {false, 1, NAN, "held"},  {true, 1e300, 1, "1e+300 beats"},
    };
    for (const auto& c : cases) {
        s.sync = c.sync;
        s.divisionBeats = c.beats;
        s.rateHz = c.rate;
        EXPECT_EQ(FormatModSlotRate(s), c.text);
    }
    ModSlot lfo = On({});
    EXPECT_EQ(FormatModSlotSummary(lfo), "LFO  1/4  0 targets");
    lfo.routes = {{1, 0.5}, {2, 0.5}};
    EXPECT_EQ(FormatModSlotSummary(lfo), "LFO  1/4  2 targets");
    ModSlot eu = On({4}, 2);
    EXPECT_EQ(FormatModSlotSummary(eu), "EUCLID 4/8  1/4  1 targets");
    // A type above 2 still reads EUCLID, but without the hits and steps.
    EXPECT_EQ(FormatModSlotSummary(On({}, 5)), "EUCLID 1/4  0 targets");
    EXPECT_EQ(FormatModSlotSummary(ModSlot{}), "OFF");
}

TEST(ModMenu, Previews) {
    ModSlot eu = On({}, 2);
    eu.bipolar = false;
    // Four hits over eight steps alternate. Any count above 0 gives one value per step, so 1 and
    // 100 both return eight.
    EXPECT_EQ(RenderModSlotPreview(eu, 1), (std::vector<float>{1, 0, 1, 0, 1, 0, 1, 0}));
    eu.bipolar = true;
    EXPECT_EQ(RenderModSlotPreview(eu, 100), (std::vector<float>{1, -1, 1, -1, 1, -1, 1, -1}));
    eu.euSteps = 40;
    eu.euHits = 99;
    EXPECT_EQ(RenderModSlotPreview(eu, 3).size(), 16u);
    EXPECT_TRUE(RenderModSlotPreview(eu, 0).empty());

    ModSlot square = On({});
    square.shape = 3;
    square.bipolar = false;
    // The values fit two cycles sampled end to end, at phases 0, 2/3, 4/3 and 2, with the high
    // half first.
    EXPECT_EQ(RenderModSlotPreview(square, 4), (std::vector<float>{1, 0, 1, 1}));
    square.bipolar = true;
    EXPECT_EQ(RenderModSlotPreview(square, 4), (std::vector<float>{1, -1, 1, 1}));
    EXPECT_EQ(RenderModSlotPreview(ModSlot{}, 5).size(), 5u);
}
