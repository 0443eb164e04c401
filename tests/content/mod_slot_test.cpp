/*
 * Checks the two readers of the modSlots JSON, the writer, and the maps between knob positions and
 * rates or divisions. ParseModSlots fills the editable form, with a growing route list, and
 * ParseModSlotSettings fills a form with fixed route arrays. They share defaults but treat odd
 * input differently, so many tests feed one text to both and expect different answers. A change to
 * one reader should not be copied to the other without checking these cases.
 */
#include "content/mod_slot.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using nlohmann::json;

namespace {

std::string SlotsText(const json& slots) {
    return json{{"modSlots", slots}}.dump();
}

ModSlotSettingsArray Settings(const std::string& text) {
    // Passes pointer and length, since this reader takes a raw character range and not a string.
    return ParseModSlotSettings(text.data(), int(text.size()));
}

bool IsDefault(const ModSlot& s) {
    // Compares through the writer, so every member that it lists counts.
    return ModSlotToJson(s) == ModSlotToJson(ModSlot{});
}

bool IsDefault(const ModSlotSettings& s) {
    const ModSlotSettings d = DefaultModSlotSettings();
    return s.type == d.type && s.sync == d.sync && s.rateHz == d.rateHz && s.routeCount == 0 &&
           s.euSteps == 8;
}

} // namespace

TEST(ModSlots, UnreadableTextGivesDefaults) {
    for (const std::string text : {"not json", "", "[]", "5", "{\"modSlots\": 3}"}) {
        for (const ModSlot& s : ParseModSlots(text)) {
            EXPECT_TRUE(IsDefault(s)) << text;
        }
        for (const ModSlotSettings& s : Settings(text)) {
            EXPECT_TRUE(IsDefault(s)) << text;
        }
    }
    // A null pointer gives defaults even with a nonzero length. Unused route places hold target -1
    // and depth 0.
    EXPECT_TRUE(IsDefault(ParseModSlotSettings(nullptr, 10)[0]));
    const ModSlotSettings d = DefaultModSlotSettings();
    EXPECT_EQ(d.routeTarget[3], -1);
    EXPECT_EQ(d.routeDepth[0], 0.0f);
}

TEST(ModSlots, BothReadersFollowTheirOwnRules) {
    json ten = json::array();
    for (int i = 0; i < 10; ++i) {
        ten.push_back({{"type", 1}, {"shape", i % 6}});
    }
    // Only the first eight of the ten slots are kept; slot 7 has shape 7 % 6 = 1.
    EXPECT_EQ(ParseModSlots(SlotsText(ten))[7].shape, 1);
    EXPECT_EQ(Settings(SlotsText(ten))[7].shape, 1);
    EXPECT_EQ(ParseModSlots(json{{"params", {{"modSlots", ten}}}}.dump())[3].shape, 3);
    // The tenth entry is now a number. The editable reader doesn't look past the eighth, while for
    // the other reader one bad entry costs slot 7 its values too.
    ten[9] = 5;
    EXPECT_EQ(ParseModSlots(SlotsText(ten))[7].shape, 1);
    EXPECT_TRUE(IsDefault(Settings(SlotsText(ten))[7]));

    const json routes =
        json::parse(R"([{"targetRaw": 3.0, "depth": 0.5}, {"targetRaw": 52}, {"targetRaw": -1, "depth": 1},
        {"targetRaw": 4}, {"targetRaw": 5, "depth": 2.5}, {"targetRaw": 6}, {"targetRaw": 7}, {"targetRaw": 8}])");
    const ModSlot slot = ParseModSlots(SlotsText({{{"type", 7}, {"routes", routes}}}))[0];
    EXPECT_EQ(slot.type, 7);
    // The editable reader wants integer targets, so it skips 3.0 along with 52 and -1 and keeps 4,
    // 5, 6 and 7. The settings reader accepts 3.0 as 3 and stops at 6. Both stop at four routes
    // and fill a missing depth with 0.5.
    ASSERT_EQ(slot.routes.size(), 4u);
    EXPECT_EQ(slot.routes[0].target, 4);
    EXPECT_EQ(slot.routes[0].depth, 0.5);
    EXPECT_EQ(slot.routes[1].depth, 2.5); // not clamped
    EXPECT_EQ(slot.routes[3].target, 7);

    const ModSlotSettings s = Settings(SlotsText({{{"type", 7}, {"routes", routes}}}))[0];
    EXPECT_EQ(s.type, 0);
    ASSERT_EQ(s.routeCount, 4);
    EXPECT_EQ(s.routeTarget[0], 3);
    EXPECT_EQ(s.routeTarget[1], 4);
    EXPECT_EQ(s.routeDepth[1], 0.5f);
    EXPECT_EQ(s.routeTarget[3], 6);
}

TEST(ModSlots, WrongKindsResetTheEditableSlotOnly) {
    const std::string stringDepth =
        SlotsText({{{"type", 1}, {"routes", {{{"targetRaw", 3}, {"depth", "x"}}, {{"targetRaw", 4}}}}}});
    // One depth of the wrong kind resets the whole editable slot, but costs the settings reader
    // only that route.
    EXPECT_TRUE(IsDefault(ParseModSlots(stringDepth)[0]));
    const ModSlotSettings s = Settings(stringDepth)[0];
    EXPECT_EQ(s.type, 1);
    ASSERT_EQ(s.routeCount, 1);
    EXPECT_EQ(s.routeTarget[0], 4);

    const std::string intSync = SlotsText({{{"type", 2}, {"sync", 1}}});
    EXPECT_TRUE(IsDefault(ParseModSlots(intSync)[0]));
    EXPECT_TRUE(Settings(intSync)[0].sync);
    EXPECT_EQ(Settings(intSync)[0].type, 2);

    // The editable reader converts between numbers and booleans, cutting 1.7 to 1. The settings
    // reader takes a float as an integer only when it is whole: 1.5 falls back to 0, 3.0 gives 3.
    const ModSlot loose = ParseModSlots(SlotsText({{{"type", 1.7}, {"euHits", true}, {"rateHz", false}}}))[0];
    EXPECT_EQ(loose.type, 1);
    EXPECT_EQ(loose.euHits, 1);
    EXPECT_EQ(loose.rateHz, 0.0);
    EXPECT_EQ(Settings(SlotsText({{{"type", 1.5}, {"euSteps", 3.0}}}))[0].type, 0);
    EXPECT_EQ(Settings(SlotsText({{{"type", 1.5}, {"euSteps", 3.0}}}))[0].euSteps, 3);
}

TEST(ModSlots, WriterListsElevenMembers) {
    ModSlot slot;
    slot.routes.push_back({12, 0.25});
    const json object = ModSlotToJson(slot);
    EXPECT_EQ(object.size(), 11u);
    EXPECT_TRUE(object["rateHz"].is_number_float());
    EXPECT_TRUE(object["euHits"].is_number_integer());
    EXPECT_EQ(object["routes"], json::parse(R"([{"depth": 0.25, "targetRaw": 12}])"));
    // The target must be written as an integer, because the editable reader would skip a float on
    // the next load.
    EXPECT_TRUE(object["routes"][0]["targetRaw"].is_number_integer());
    EXPECT_TRUE(slot.HasRouteTo(12));
    EXPECT_FALSE(slot.CanTakeNewRoute()); // off with routes
    slot.type = 1;
    EXPECT_TRUE(slot.CanTakeNewRoute());
}

TEST(ModSlots, KnobMaps) {
    // Values that aren't finite go to 0, even positive infinity; only a finite value above 1 goes
    // to 1.
    EXPECT_EQ(Clamp01(INFINITY), 0.0);
    EXPECT_EQ(Clamp01(NAN), 0.0);
    EXPECT_EQ(Clamp01(1.5), 1.0);
    EXPECT_EQ(ModRateToNormalized(INFINITY), 0.0);
    EXPECT_NEAR(ModRateToNormalized(20.0), 1.0, 1e-12);
    // Divisions run from long to short, so turning the knob up shortens them from 16 beats to
    // 0.125.
    EXPECT_EQ(ModDivisionFromNormalized(0.0), 16.0);
    EXPECT_EQ(ModDivisionFromNormalized(1.0), 0.125);
    EXPECT_EQ(ModDivisionFromNormalized(0.5), 0.75);
    // The rate scale is logarithmic: halfway between 0.01 and 20 lies sqrt(0.01 * 20), about
    // 0.447.
    EXPECT_NEAR(ModRateFromNormalized(0.5), 0.447, 1e-3);
    EXPECT_NEAR(ModRateFromNormalized(1.0), 20.0, 1e-9);
    EXPECT_EQ(NearestModDivision(1.4), 6);
    EXPECT_EQ(NearestModDivision(100), 0);
    EXPECT_EQ(NearestModDivision(0), 15);
    EXPECT_EQ(NearestModDivision(3.5), 2);
    EXPECT_EQ(NearestModDivision(NAN), 0);
    EXPECT_STREQ(kModDivisions[11].name, "1/16D");
}
