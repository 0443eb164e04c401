// The auto-play panel's model as tables: slider mappings and defaults, scroll arithmetic, menus,
// the tempo line and the decoded step display.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "editor/panels/auto_panel_model.h"

namespace {

using namespace qvskia::autoplay;

// Returns a copy, so the caller may pass a temporary list. A missing label throws, which fails the
// test at once instead of checking some other slider.
Slider Find(const std::vector<Slider>& sliders, const std::string& label) {
    for (const Slider& s : sliders)
        if (label == s.label)
            return s;
    throw std::runtime_error("no slider " + label);
}

TEST(AutoPanelModel, SliderDefaultsMappingsAndTexts) {
    struct Case {
        Mode mode;
        const char* label;
        const char* key;
        int param;
        double storedAtDefault; // what a double-click writes
        const char* textAtDefault;
        double storedAtHalf;
    };
    // Sliders with a parameter index of 0 or more belong to the host; the others carry -1 and are
    // known by key alone. Stored units differ from the shown text: Accent stores 32 at half
    // travel, so its full range is 64, and the default of 18 reads 18 / 64 = 28%.
    const Case cases[] = {
        {Mode::kTuring, "Pitch", "autoTuringLock", 58, 0.85, "85% held", 0.5},
        {Mode::kTuring, "Rhythm", "autoTuringGateLock", 59, 0.85, "85% held", 0.5},
        {Mode::kTuring, "Range", "autoTuringRange", 60, 1.0, "100%", 0.5},
        {Mode::kTuring, "Density", "autoTuringDensity", 61, 0.88, "88%", 0.5},
        {Mode::kArp, "Probability", "__autoProbability", -1, 1.0, "100%", 0.5},
        {Mode::kDrift, "Accent", "__autoVelocityJitter", -1, 18, "28%", 32},
        {Mode::kTuring, "Gate", "__autoGate", -1, 0.6, "60%", 0.525},
        {Mode::kArp, "Octaves", "__autoOctaves", -1, 2, "2", 5}, // 3.5 rounds to 4 steps: 1 + 4
        {Mode::kTuring, "Velocity", "__autoVelocity", -1, 72, "72", 64},
    };
    for (const Case& c : cases) {
        const Slider s = Find(SlidersFor(c.mode, true), c.label);
        EXPECT_STREQ(s.key, c.key) << c.label;
        EXPECT_EQ(s.paramIndex, c.param) << c.label;
        // Runs the default through both mappings: position to stored value, then back. For a
        // slider that rounds, such as Octaves, this holds only while the default position lies on
        // a whole step.
        const double stored = s.toStored(s.defaultPosition);
        EXPECT_NEAR(stored, c.storedAtDefault, 1e-6) << c.label;
        EXPECT_EQ(s.valueText(stored), c.textAtDefault) << c.label;
        EXPECT_NEAR(s.toPosition(stored), s.defaultPosition, 1e-6) << c.label << " maps back";
        EXPECT_NEAR(s.toStored(0.5), c.storedAtHalf, 1e-6) << c.label;
        // Position 7 lies far past the end of the track and must store the same value as position
        // 1.
        EXPECT_NEAR(s.toStored(7), s.toStored(1), 1e-12) << c.label << " positions clamp";
    }
    EXPECT_EQ(SlidersFor(Mode::kTuring, false).size(), 5u) << "playing options closed";
    EXPECT_EQ(SlidersFor(Mode::kDrift, false).size(), 2u);
    // Mode numbers outside the range go to the nearest end instead of failing.
    EXPECT_EQ(ModeOf(7), Mode::kDrift);
    EXPECT_EQ(ModeOf(-3), Mode::kTuring);
    // The track keeps 16 units at each end of the 117..333 region.
    EXPECT_EQ(TrackPosition(133), 0);
    // The usable track runs from 117 + 16 = 133 to 333 - 16 = 317, a width of 184. The middle is
    // (225 - 133) / 184 = 0.5, and points beyond an end clamp.
    EXPECT_EQ(TrackPosition(317), 1);
    EXPECT_NEAR(TrackPosition(225), 0.5, 1e-9);
    EXPECT_EQ(TrackPosition(500), 1);
    // A notch moves the position by 0.02, and by a tenth of that, 0.002, when the last argument is
    // true.
    EXPECT_NEAR(WheelPosition(0.5, 1, false), 0.52, 1e-12);
    EXPECT_NEAR(WheelPosition(0.5, -1, true), 0.498, 1e-12);
}

TEST(AutoPanelModel, ScrollStopsAtBothEndsAndOnlyWhileExpanded) {
    const DesignSpace d = DesignSpace::For(78, 164, 410, 580); // scale 1
    EXPECT_FLOAT_EQ(d.view, 580);
    EXPECT_FLOAT_EQ(d.MaxScroll(false), 0);
    // The expanded content is 743 units high, so 163 of them lie outside a view of 580. Collapsed,
    // everything fits and the range is 0.
    EXPECT_FLOAT_EQ(d.MaxScroll(true), 743 - 580);
    struct Case {
        float scroll, delta;
        bool expanded;
        float expect;
    };
    // A notch is 28 units, with a negative delta moving down. From 150 the sum would be 178 and
    // stops at 163; from 10 upwards it would be -18 and stops at 0.
    const Case cases[] = {{0, -1, true, 28}, {150, -1, true, 163}, {10, 1, true, 0}, {0, -1, false, 0}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(d.WheelScroll(c.scroll, c.delta, c.expanded), c.expect) << c.scroll << " " << c.delta;
    const float h = d.ThumbHeight();
    // The thumb's track is the view less 12 units at each end, 580 - 24 = 556. The thumb takes the
    // visible share of it, 556 * 580 / 743 or about 434, but never less than 28.
    EXPECT_FLOAT_EQ(h, std::max(556.0f * 580 / 743, 28.0f));
    EXPECT_FLOAT_EQ(d.ThumbTop(0, true), 12);
    // At full scroll the thumb's lower edge rests 12 units above the bottom of the view, mirroring
    // the gap at the top.
    EXPECT_FLOAT_EQ(d.ThumbTop(163, true), 580 - 12 - h);
    // A thumb dragged far past its track gives the largest scroll, not a value beyond it.
    EXPECT_FLOAT_EQ(d.ScrollForThumb(9999, 0, true), 163);
    EXPECT_FLOAT_EQ(d.ScrollForThumb(0, 0, true), 0);
    const DesignSpace big = DesignSpace::For(0, 0, 820, 1600); // taller than the expanded content
    EXPECT_FLOAT_EQ(big.MaxScroll(true), 0);
}

TEST(AutoPanelModel, MenusTickAndWriteTheirValues) {
    // The items are the twelve notes of the octave that holds the current root. 50 is 48 + 2, so
    // item 2 is ticked and item 7 writes 48 + 7 = 55. From 84, item 11 would be 95, above the
    // highest root allowed.
    const auto root = RootMenu(50); // D3
    ASSERT_EQ(root.size(), 12u);
    EXPECT_TRUE(root[2].ticked);
    EXPECT_EQ(root[7].value, 55) << "G keeps the octave";
    EXPECT_EQ(RootMenu(84)[11].value, 84) << "95 clamps to 84";

    EXPECT_TRUE(ScaleMenu(3, true, 19).empty()) << "a 19-degree tuning replaces the scale";
    const auto scales = ScaleMenu(3, true, 12);
    ASSERT_EQ(scales.size(), 27u);
    EXPECT_TRUE(scales[3].ticked);
    EXPECT_EQ(scales[0].label, "Pent\u2212");
    // The label counts custom scales from 1 but the slot counts from 0, so CUSTOM 2 sends slot 1.
    // An item that is not a custom scale has slot -1.
    EXPECT_EQ(scales[24].label, "CUSTOM 2");
    EXPECT_EQ(scales[24].customSlot, 1);
    EXPECT_EQ(CustomScalePayload(scales[24].customSlot), "{\"slot\":1}");
    EXPECT_EQ(scales[22].customSlot, -1);

    const auto free = RateMenu(false, 0, 0.75);
    ASSERT_EQ(free.size(), 9u);
    EXPECT_EQ(free[3].label, "0.75 s");
    EXPECT_TRUE(free[3].ticked);
    // A period that is not in the list ticks nothing; the nearest entry, 0.75, must not pass for
    // the current one.
    for (const MenuItem& item : RateMenu(false, 0, 0.8))
        EXPECT_FALSE(item.ticked) << item.label;
    const auto synced = RateMenu(true, 7, 0.75);
    ASSERT_EQ(synced.size(), 16u);
    EXPECT_EQ(synced[7].label, "1/4");
    EXPECT_TRUE(synced[7].ticked);
}

TEST(AutoPanelModel, TempoLineAndPeriod) {
    struct Case {
        bool hosted, synced;
        double hostTempo, bpm, division, free;
        const char* line;
    };
    // Division 7 lasts one beat: 60 / 120 = 0.5 s. At 20 BPM a beat is 3 s and division 10 is half
    // of it, 1.5 s; at 300 BPM a beat is 0.2 s and division 15 is an eighth of it, 0.025 s. A
    // hosted player that is not synced leaves the tempo out of the line.
    const Case cases[] = {
        {false, false, 0, 120, 0, 0.75, "120 BPM  .  every 0.75 s"},
        {true, false, 140, 120, 0, 0.75, "every 0.75 s"},
        {true, true, 120, 90, 7, 0.75, "120 HOST BPM  .  every 0.5 s"},
        {false, true, 0, 5, 10, 0.75, "20 BPM  .  every 1.5 s"},     // tempo clamps to 20
        {false, true, 0, 999, 15, 0.75, "300 BPM  .  every 0.025 s"}, // and to 300
    };
    for (const Case& c : cases) {
        const double tempo = ShownTempo(c.hosted, c.hostTempo, c.bpm);
        EXPECT_EQ(TempoLine(c.hosted, c.synced, tempo, PeriodSeconds(c.synced, c.division, c.free, tempo)), c.line);
    }
    EXPECT_EQ(FormatRoundPercent(0.287), "29%");
    // The index is clamped before it reaches the table, so values below and above the range read
    // the first and last step counts.
    EXPECT_EQ(kStepCounts[LengthIndex(-2)], 2);
    EXPECT_EQ(kStepCounts[LengthIndex(9)], 16);
}

TEST(AutoPanelModel, StepDisplayDecodesThePatternWord) {
    // TURING: valid, 8 steps, position 3, steps 0, 2 and 5 on.
    const std::uint32_t turing = 1u << 20 | 8u << 24 | 3u << 16 | 0b100101u;
    // The steps sit in the low bits, the position from bit 16, the valid flag at bit 20 and the
    // length from bit 24. The highlighted cell is one less than the stored position, so 3 gives
    // cell 2. A cell within the length that is not on gets a dot.
    StepDisplay d = DecodeSteps(Mode::kTuring, turing, true, 0);
    EXPECT_EQ(d.steps, 8);
    EXPECT_EQ(d.current, 2);
    EXPECT_EQ(d.on, (std::vector<bool>{true, false, true, false, false, true, false, false}));
    EXPECT_FALSE(d.dot[0]);
    EXPECT_TRUE(d.dot[1]);
    EXPECT_TRUE(d.outline);
    EXPECT_TRUE(d.numbers);

    // The cell count now comes from length index 6, but the marks still come from the word. Cells
    // 8 to 11 lie past the 8 steps it holds, so they are neither on nor dotted.
    d = DecodeSteps(Mode::kTuring, turing, false, 6);
    EXPECT_EQ(d.steps, 12) << "the player off: the length setting's cells";
    EXPECT_FALSE(d.outline);
    EXPECT_TRUE(d.on[0]);
    EXPECT_FALSE(d.dot[9]) << "no dots past the register's length";

    // Without the valid flag the grid falls back to the length setting, 4 cells for index 2, and
    // every cell stays blank.
    d = DecodeSteps(Mode::kTuring, 0, true, 2);
    EXPECT_EQ(d.steps, 4);
    EXPECT_FALSE(d.valid);
    EXPECT_EQ(std::count(d.on.begin(), d.on.end(), true) + std::count(d.dot.begin(), d.dot.end(), true), 0);

    // DRIFT packs its word differently: the low byte is the current cell itself, with nothing
    // subtracted, and that is the only cell lit.
    d = DecodeSteps(Mode::kDrift, 1u << 16 | 200u << 8 | 7u, true, 0);
    EXPECT_EQ(d.steps, 64);
    EXPECT_FALSE(d.numbers) << "64 cells carry no numbers";
    EXPECT_EQ(d.current, 7);
    EXPECT_TRUE(d.on[7]);
    EXPECT_EQ(std::count(d.on.begin(), d.on.end(), true), 1);
}

} // namespace
