/*
 * Checks how a factory preset is joined with the tuning in use and written into a caller's buffer
 * as plug-in state. The merge works on JSON text and a live Patch; the state builder takes the
 * saved state as raw bytes and returns a length, or -1 on failure. In both, the hold flag decides
 * whether the root note and scale come from the preset or from the tuning being kept.
 */
#include "content/patch.h"
#include "editions/fx/effect_edition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {
std::string PresetText(double root, double scale) {
    Patch p;
    p.SetNumber("rootNote", root);
    p.SetNumber("scaleID", scale);
    return p.ToJsonText();
}
} // namespace

TEST(EffectEdition, MergeKeepsTuningOnlyWithTheHoldKey) {
    const std::string preset = PresetText(48, 5);
    Patch current;
    current.SetNumber("rootNote", 62);
    current.SetNumber("scaleID", 2);

    Patch merged;
    ASSERT_TRUE(merged.LoadJsonText(MergePresetJsonKeepTuning(preset.c_str(), current, false, 97.0)));
    EXPECT_EQ(merged.GetNumber("rootNote"), 48);
    EXPECT_EQ(merged.GetNumber("scaleID"), 5);
    EXPECT_EQ(merged.GetNumber("tempoBpm"), 97);

    // The NaN tempo must not spoil the merge: the text still parses, and the tuning is the current
    // 62 and 2.
    ASSERT_TRUE(merged.LoadJsonText(MergePresetJsonKeepTuning(preset.c_str(), current, true, NAN)));
    EXPECT_EQ(merged.GetNumber("rootNote"), 62);
    EXPECT_EQ(merged.GetNumber("scaleID"), 2);

    EXPECT_TRUE(MergePresetJsonKeepTuning("{not json", current, false, 120.0).empty());
    EXPECT_TRUE(MergePresetJsonKeepTuning(nullptr, current, false, 120.0).empty());
}

TEST(EffectEdition, BuildStateRespectsItsBuffer) {
    const std::string preset = PresetText(48, 5);
    std::vector<char> out(1 << 20);
    const std::string savedText = PresetText(40, 3);
    const std::vector<std::uint8_t> saved(savedText.begin(), savedText.end());
    const int n = BuildFactoryPresetState(preset.c_str(), &saved, true, 120.0, out.data(), int(out.size()));
    ASSERT_GT(n, 0);
    Patch state;
    // Parsing uses the returned length, so the check does not rely on a terminator in the buffer.
    ASSERT_TRUE(state.LoadJsonText(out.data(), n));
    EXPECT_EQ(state.GetNumber("rootNote"), 40);

    const std::vector<std::uint8_t> garbage = {'x', 'y'};
    const int kept = BuildFactoryPresetState(preset.c_str(), &garbage, true, 120.0, out.data(), int(out.size()));
    ASSERT_TRUE(state.LoadJsonText(out.data(), kept));
    EXPECT_EQ(state.GetNumber("rootNote"), 48); // unreadable saved state keeps the preset's own

    EXPECT_EQ(BuildFactoryPresetState(preset.c_str(), nullptr, false, 120.0, out.data(), 10), -1);
    EXPECT_EQ(BuildFactoryPresetState(preset.c_str(), nullptr, false, 120.0, nullptr, 100), -1);
    // An array is well-formed JSON but not a preset object, so it is refused just as a short or
    // null buffer is.
    EXPECT_EQ(BuildFactoryPresetState("[]", nullptr, false, 120.0, out.data(), 100), -1);
}

TEST(EffectEdition, TrailerMagicReadsTheCodeBackwards) {
    const std::int32_t magic = kEffectTrailerMagic;
    // Reading the integer through a char pointer shows its order in memory: on a little-endian
    // machine 0x484D5852 is stored as 52 58 4D 48, which spells RXMH.
    const auto* bytes = reinterpret_cast<const char*>(&magic);
    EXPECT_EQ(std::string(bytes, 4), "RXMH");
}
