// The modulation panel's model: the scope's history ring, the geometry at both column widths, the
// control texts, the rate slider's mapping and the target menu.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editor/panels/mod_panel_model.h"

namespace {

using namespace qvskia;

// Runs the rows in order against one ring, so each expected state builds on the rows before it.
// Moving or removing a row changes what the later ones should read.
TEST(ModHistoryTest, FillsAtFifteenValuesASecondAndRestartsFlat) {
    struct Push {
        double t, value;
        // A slot other than the one in the last push refills the ring flat, just as a long gap
        // does. The expected carry is the fraction of a value left over after whole values are
        // written.
        int slot;
        int writeIndex;
        double carry;
        bool valid;
        float newest, oldest;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The finite times are multiples of 1/8 s, which a double holds exactly, so 11.25 - 10.25 is
    // exactly 1 s and stays on the near side of the limit. That row adds 15 to the carried 0.75:
    // 15 values are written, the index goes from 3 to 18 and 0.75 is carried on.
    const Push pushes[] = {
        {10.0, 0.5, 3, 0, 0.0, true, 0.5f, 0.5f},         // first use: flat
        {10.125, -0.25, 3, 1, 0.875, true, -0.25f, 0.5f}, // 1.875 values: one written, the rest carried
        {10.25, 0.75, 3, 3, 0.75, true, 0.75f, 0.5f},     // 1.875 + 0.875: two
        {10.25, 2.0, 3, 3, 0.75, true, 0.75f, 0.5f},      // no time passed: nothing written
        {11.25, 2.0, 3, 18, 0.75, true, 1.0f, 0.5f},      // exactly 1 s: 15 values, clamped to 1
        {12.5, -0.5, 3, 0, 0.0, true, -0.5f, -0.5f},      // more than 1 s: flat again
        {12.25, 0.25, 3, 0, 0.0, true, 0.25f, 0.25f},     // time went back
        {12.375, 0.125, 4, 0, 0.0, true, 0.125f, 0.125f}, // another slot
        {12.5, nan, 4, 1, 0.875, true, 0.0f, 0.125f},     // a value that is not finite reads 0
        {nan, 0.5, 4, 1, 0.0, false, 0.0f, 0.125f},       // a time that is not finite clears
    };
    ModHistory h;
    for (const Push& p : pushes) {
        h.Push(p.t, p.value, p.slot);
        SCOPED_TRACE(testing::Message() << "t " << p.t << " value " << p.value);
        EXPECT_EQ(h.valid, p.valid);
        EXPECT_EQ(h.writeIndex, p.writeIndex);
        EXPECT_NEAR(h.carry, p.carry, 1e-9);
        // A cleared ring keeps its write index, so that is compared above even for an invalid row.
        // The slot and the values mean nothing then, and the last row's newest and oldest are not
        // compared.
        if (p.valid) {
            EXPECT_EQ(h.slot, p.slot);
            EXPECT_FLOAT_EQ(h.Newest(), p.newest);
            // At(0) is the oldest value. After 18 writes it still reads the 0.5 of the first flat
            // fill, so the ring holds more than 18 values.
            EXPECT_FLOAT_EQ(h.At(0), p.oldest);
        }
    }
}

// Checks the vertical stacking of the column for the three slot kinds at both widths. The column
// is the panel's width less 284: 1248 - 284 = 964 and 748 - 284 = 464.
TEST(ModPanelLayoutTest, RowsFollowTheKindAndTheColumnWidth) {
    // The panel spans the editor from 16 to width - 16: 964 units of column at 1280, 464 at 780.
    const ModPanelLayout wide = ModPanelLayout::For(gfx::Rect::MakeLTRB(16, 52, 1264, 744));
    const ModPanelLayout narrow = ModPanelLayout::For(gfx::Rect::MakeLTRB(16, 52, 764, 744));
    EXPECT_FLOAT_EQ(wide.rw, 964);
    EXPECT_TRUE(wide.wide);
    EXPECT_FLOAT_EQ(narrow.rw, 464);
    EXPECT_FALSE(narrow.wide);
    struct Case {
        const ModPanelLayout* l;
        int type;
        float sync, polarity, morph, targets, firstRoute;
    };
    // Kinds 1 and 2 start SYNC 38 lower than kind 0. The narrow column adds 10 below the polarity
    // row, which moves the morph row and, for kinds 1 and 2, the targets. Only kind 2 leaves room
    // for the morph row, 47 high, above its targets: 367 + 47 = 414.
    const Case cases[] = {
        {&wide, 0, 241, 290, 329, 282, 312}, {&narrow, 0, 241, 290, 339, 282, 312},
        {&wide, 1, 279, 328, 367, 367, 397}, {&narrow, 1, 279, 328, 377, 377, 407},
        {&wide, 2, 279, 328, 367, 414, 444}, {&narrow, 2, 279, 328, 377, 424, 454},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " wide " << c.l->wide);
        EXPECT_FLOAT_EQ(c.l->SyncTop(c.type), c.sync);
        EXPECT_FLOAT_EQ(c.l->PolarityTop(c.type), c.polarity);
        EXPECT_FLOAT_EQ(c.l->MorphTop(c.type), c.morph);
        EXPECT_FLOAT_EQ(c.l->TargetsTop(c.type), c.targets);
        EXPECT_FLOAT_EQ(c.l->RouteTop(c.type, 0), c.firstRoute);
        // Route rows are 40 apart, so the fourth starts 3 * 40 = 120 below the first.
        EXPECT_FLOAT_EQ(c.l->RouteTop(c.type, 3), c.firstRoute + 120);
    }
    // The row selects only right of its ON/OFF button; the shapes share the column.
    EXPECT_FLOAT_EQ(wide.RowSelect(0).left, 16 + 57);
    EXPECT_LT(wide.RowToggle(0).right, wide.RowSelect(0).left);
    EXPECT_FLOAT_EQ(wide.Shape(5).right, wide.rr);
    EXPECT_FLOAT_EQ(narrow.Shape(5).right, narrow.rr);
    EXPECT_FLOAT_EQ(wide.Stepper(2, true).left, wide.rx + 330 + 120);
    EXPECT_LT(wide.Scope().bottom, wide.Shape(0).top) << "the shape row sits below the scope";
}

TEST(ModPanelModelTest, ControlTexts) {
    EXPECT_EQ(ModReadoutText(0.254, -0.5), "PHASE 0.25   OUTPUT -0.500");
    EXPECT_EQ(ModReadoutText(1.0, 0.0), "PHASE 1.00   OUTPUT +0.000");
    EXPECT_EQ(ModSignedText(0.1234), "+0.123");
    EXPECT_EQ(ModSignedText(std::nan("")), "+0.000");
    // Percentages are cut toward zero, not rounded: 0.999 gives 99% and -0.125 gives -12%. A small
    // negative such as -0.004 must come out as 0% without a minus sign.
    const std::pair<double, const char*> percents[] = {{0.25, "25%"}, {0.999, "99%"},   {1.0, "100%"},
                                                       {0.0, "0%"},   {-0.125, "-12%"}, {-0.004, "0%"}};
    for (const auto& [value, text] : percents) {
        EXPECT_EQ(WholePercent(value), text) << value;
    }
    ModSlot s;
    struct Note {
        int type;
        bool bipolar;
        const char* text;
    };
    const Note notes[] = {
        {1, true, "Swings both ways from the target base"},
        {1, false, "Folds the same shape into 0 to 1"},
        {2, true, "Rests swing below the target base"},
        {2, false, "Rests stay at the target base"},
    };
    // The note depends on the kind as well as the polarity, so all four pairs are checked. The
    // slot is reused and leaves this loop as kind 2, unipolar.
    for (const Note& n : notes) {
        s.type = n.type;
        s.bipolar = n.bipolar;
        EXPECT_EQ(PolarityNote(s), n.text);
    }
    s.euMorph = 0.42;
    EXPECT_EQ(MorphSliderLabel(s), "MORPH 42%   0: HARD GATE / 1: DECAY TO ZERO");
    s.sync = true;
    s.divisionBeats = 1.0;
    // Only the fixed start and end of the label are compared; the division text between them is
    // left open.
    EXPECT_EQ(RateSliderLabel(s).substr(0, 6), "RATE  ");
    EXPECT_NE(RateSliderLabel(s).find("      SLOW > FAST"), std::string::npos);
}

// Checks the slider in both directions: a stored rate gives a position, and that position must
// give back the same rate. The sync flag decides which field the edit names.
TEST(ModPanelModelTest, RateSliderMapsDivisionsAndFreeRates) {
    ModSlot s;
    s.sync = true;
    s.divisionBeats = 1.0;
    EXPECT_NEAR(RateSliderValue(s), 7.0 / 15.0, 1e-12);
    EXPECT_NEAR(RateSliderDefault(s), 7.0 / 15.0, 1e-12);
    // Each division must survive the round trip exactly. A position that snapped to a neighbouring
    // entry would change the rate on a mere click at the slider's current place.
    for (int d = 0; d < kModDivisionCount; ++d) {
        s.divisionBeats = kModDivisions[d].beats;
        const ModEdit e = RateEditFor(s, RateSliderValue(s));
        EXPECT_EQ(e.field, "divisionBeats");
        EXPECT_DOUBLE_EQ(e.value, kModDivisions[d].beats) << kModDivisions[d].name;
    }
    s.sync = false;
    EXPECT_DOUBLE_EQ(RateSliderDefault(s), ModRateToNormalized(1.0));
    for (const double hz : {0.01, 0.5, 1.0, 7.5, 20.0}) {
        s.rateHz = hz;
        const ModEdit e = RateEditFor(s, RateSliderValue(s));
        EXPECT_EQ(e.field, "rateHz");
        // The tolerance scales with the rate, so 0.01 Hz is held to 1e-11 and 20 Hz to 2e-8. One
        // absolute limit would be too loose at the slow end or too tight at the fast end.
        EXPECT_NEAR(e.value, hz, hz * 1e-9);
    }
}

TEST(ModPanelModelTest, WheelAndSliderPositionsStayInRange) {
    struct Case {
        double current;
        float delta;
        bool fine;
        double expected;
    };
    // A notch moves 0.02, or 0.002 when fine: two notches down from 0.5 give 0.46. Results are
    // clamped, so 0.99 + 0.06 stops at 1 and 0.01 - 0.06 at 0.
    const Case cases[] = {{0.5, 1, false, 0.52}, {0.5, -2, false, 0.46}, {0.5, 1, true, 0.502},
                          {0.99, 3, false, 1.0}, {0.01, -3, false, 0.0}, {0.3, 0, false, 0.3}};
    for (const Case& c : cases) {
        EXPECT_NEAR(ModWheelValue(c.current, c.delta, c.fine), c.expected, 1e-12)
            << c.current << " " << c.delta;
    }
    const gfx::Rect region = gfx::Rect::MakeLTRB(100, 13, 300, 35);
    EXPECT_FLOAT_EQ(SliderPosition(region, 50), 0);
    // (150 - 100) / 200 = 0.25; positions left or right of the region clamp to 0 and 1.
    EXPECT_FLOAT_EQ(SliderPosition(region, 150), 0.25f);
    EXPECT_FLOAT_EQ(SliderPosition(region, 400), 1);
    EXPECT_FLOAT_EQ(SliderRegion(gfx::Rect::MakeLTRB(100, 0, 300, 35)).top, 13);
}

// Builds a slot set with the given targets routed from slot 0, each at depth 0.5. The default kind
// 1 makes slot 0 count as active; the other slots keep their defaults.
ModSlots SlotsWithRoutes(std::initializer_list<int> targets, int type = 1) {
    ModSlots slots;
    slots[0].type = type;
    for (const int t : targets) {
        slots[0].routes.push_back({t, 0.5});
    }
    return slots;
}

// The last argument of BuildModTargetMenu is the route being changed, or -1 for a new one. Targets
// already routed from the slot are withheld, except the one the changed route holds.
TEST(ModPanelModelTest, TargetMenuOffersFreeTargetsByGroup) {
    // A new route: every group, in order, and never the detune target.
    ModTargetMenu m = BuildModTargetMenu(SlotsWithRoutes({}), 0, -1);
    ASSERT_EQ(m.groups.size(), 5u);
    const char* order[] = {"RESONATOR", "EXCITER", "PARTICLES", "HEADS", "FX"};
    std::size_t offered = 0;
    for (std::size_t g = 0; g < 5; ++g) {
        EXPECT_EQ(m.groups[g].name, order[g]);
        for (const ModTargetChoice& c : m.groups[g].choices) {
            EXPECT_NE(c.target, 14);
            EXPECT_FALSE(c.ticked);
        }
        offered += m.groups[g].choices.size();
    }
    // The total is a fixed count over the five groups, so adding or removing a target means
    // updating it here.
    EXPECT_EQ(offered, 51u);
    EXPECT_FALSE(m.savedDetune);
    EXPECT_EQ(m.groups[0].choices[0].label, "STRUCTURE");

    // An existing route offers its own target back, ticked; a group with nothing free is left out.
    m = BuildModTargetMenu(SlotsWithRoutes({0, 1, 2, 3}), 0, 2);
    ASSERT_EQ(m.groups.size(), 5u);
    ASSERT_EQ(m.groups[0].name, "RESONATOR");
    // Targets 0 to 3 are all routed, which leaves RESONATOR with just the one that route 2 holds.
    // With -1, below, none is given back, the group disappears and EXCITER comes first.
    ASSERT_EQ(m.groups[0].choices.size(), 1u);
    EXPECT_EQ(m.groups[0].choices[0].target, 2);
    EXPECT_TRUE(m.groups[0].choices[0].ticked);
    m = BuildModTargetMenu(SlotsWithRoutes({0, 1, 2, 3}), 0, -1);
    EXPECT_EQ(m.groups[0].name, "EXCITER");

    // A saved route to the detune target: offered on the top level, ticked.
    m = BuildModTargetMenu(SlotsWithRoutes({14}), 0, 0);
    EXPECT_TRUE(m.savedDetune);
    // The slot still holds target 14 here, but a new route must not be offered it.
    m = BuildModTargetMenu(SlotsWithRoutes({14}), 0, -1);
    EXPECT_FALSE(m.savedDetune);
}

TEST(ModPanelModelTest, AddTargetNeedsRoomAndAFreeTarget) {
    EXPECT_TRUE(CanAddModTarget(SlotsWithRoutes({0, 1, 2}), 0));
    EXPECT_FALSE(CanAddModTarget(SlotsWithRoutes({0, 1, 2, 3}), 0));
    // Slots run from 0 to 7, so 8 is out of range and is answered with false. The line above shows
    // the other limit, four routes in a slot.
    EXPECT_FALSE(CanAddModTarget(SlotsWithRoutes({}), 8));
    ModSlots slots = SlotsWithRoutes({0, 5});
    slots[1].routes.push_back({3, 0.5}); // off, with a route: parked, not active
    EXPECT_EQ(ActiveModSlotCount(slots), 1);
    EXPECT_STREQ(ModTargetLabel(14), "DETUNE");
    EXPECT_STREQ(ModTargetLabel(52), "");
}

} // namespace
