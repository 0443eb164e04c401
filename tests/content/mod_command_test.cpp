/*
 * Exercises ApplyModCommand, which takes a command name and a JSON text and changes the modulation
 * slots held in a Patch. Every test starts with a fresh patch and a fresh record of remembered
 * kinds. Results are read back either as a parsed slot, where defaults and reader rules have been
 * applied, or as raw stored JSON, where members unknown to the reader still show. The returned
 * bool means that the patch changed, so false stands for a refused command as well as for one that
 * had nothing to do.
 */
#include "content/mod_command.h"
#include "content/patch.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>

using nlohmann::json;

namespace {

struct ModCommandTest : testing::Test {
    Patch patch;
    // Zero-filled by the braces. A slot whose entry is 0 still toggles on, as type 1.
    ModRememberedKinds kinds{};

    bool Run(const char* name, const std::string& payload) {
        return ApplyModCommand(kinds, patch, name, payload);
    }
    // Serialises and parses the whole patch on each call, so the result is a snapshot that doesn't
    // follow later commands. There are eight slots, so i must be 0 to 7.
    ModSlot Slot(int i) const { return ParseModSlots(patch.ToJsonText())[std::size_t(i)]; }
    // Dereferences the lookup unchecked, so the slot must already exist in the document. The
    // result is a copy; read it again after each command.
    json Stored(int i) const { return *patch.FindValue("modSlots", i); }
    // Bypasses the command checks, which lets a test set up a state that assign refuses to build,
    // such as a route to 14. ASSERT_TRUE needs a void function and, on failure, leaves only Store,
    // not the calling test.
    void Store(int i, const json& slot) {
        ASSERT_TRUE(patch.SetJson(("/modSlots/" + std::to_string(i)).c_str(), slot.dump()));
    }
};

} // namespace

TEST_F(ModCommandTest, KindsAndToggles) {
    EXPECT_TRUE(Run("mod.toggle", R"({"slot": 2})"));
    EXPECT_EQ(Slot(2).type, 1);
    EXPECT_TRUE(Run("mod.kind", R"({"slot": 2, "kind": 2})"));
    // Off and on again must bring back 2, not 1: the kind command recorded it, and switching off
    // left the record alone.
    EXPECT_TRUE(Run("mod.toggle", R"({"slot": 2})"));
    EXPECT_EQ(Slot(2).type, 0);
    EXPECT_TRUE(Run("mod.toggle", R"({"slot": 2})"));
    EXPECT_EQ(Slot(2).type, 2);
    // Unchanged kind: false, yet remembered.
    kinds[2] = 0;
    EXPECT_FALSE(Run("mod.kind", R"({"slot": 2, "kind": 2})"));
    EXPECT_EQ(kinds[2], 2);
    EXPECT_FALSE(Run("mod.kind", R"({"slot": 2, "kind": 3})"));
    // Kind 0 switches the slot off but isn't recorded, so a later toggle can still restore 2.
    EXPECT_TRUE(Run("mod.kind", R"({"slot": 2, "kind": 0})"));
    EXPECT_EQ(kinds[2], 2);
}

TEST_F(ModCommandTest, RefusedArguments) {
    // Comparing the full text afterwards also catches a command that returns false after a partial
    // write.
    const std::string before = patch.ToJsonText();
    // A slot must be a JSON integer, so 1.0 fails just as "1" does. 4294967298 is 2^32 + 2 and
    // -4294967294 is -2^32 + 2; cut to 32 bits both become 2, a valid slot, so the range has to be
    // checked before any narrowing. Removing target 3 is well formed, but no slot has a route to
    // it.
    const char* refused[][2] = {
        {"mod.toggle", R"({"slot": 1.0})"},
        {"mod.toggle", R"({"slot": 8})"},
        {"mod.toggle", R"({"slot": -1})"},
        {"mod.toggle", R"({"slot": "1"})"},
        {"mod.toggle", R"({})"},
        {"mod.toggle", R"([1])"},
        {"mod.toggle", "not json"},
        {"mod.unknown", R"({"slot": 1})"},
        {"mod.Toggle", R"({"slot": 1})"},
        {"mod.removeTarget", R"({"target": 3})"},
        {"mod.removeTarget", R"({"target": 52})"},
        {"mod.edit", R"({"slot": 0, "field": "shape", "value": 2.5})"},
        {"mod.edit", R"({"slot": 0, "field": "type", "value": 1})"},
        {"mod.edit", R"({"slot": 0, "field": "sync", "value": 1})"},
        {"mod.edit", R"({"slot": 0, "field": 3, "value": 1})"},
        {"mod.edit", R"({"slot": 0, "field": "rateHz"})"},
        {"mod.route.depth", R"({"slot": 0, "route": 0, "depth": 0.5})"},
        {"mod.toggle", R"({"slot": 4294967298})"},
        {"mod.toggle", R"({"slot": -4294967294})"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(Run(c[0], c[1])) << c[0] << " " << c[1];
    }
    EXPECT_FALSE(ApplyModCommand(kinds, patch, nullptr, R"({"slot": 1})"));
    EXPECT_EQ(patch.ToJsonText(), before);
}

// Assign acts as a switch for one route: the first call adds it at depth 0.25 and turns an empty
// off slot on, the second removes it.
TEST_F(ModCommandTest, AssignAndRouteToggle) {
    EXPECT_TRUE(Run("mod.assign", R"({"slot": 0, "target": 5})"));
    EXPECT_EQ(Slot(0).type, 1); // switched on
    ASSERT_EQ(Slot(0).routes.size(), 1u);
    EXPECT_EQ(Slot(0).routes[0].depth, 0.25);
    EXPECT_TRUE(Run("mod.assign", R"({"slot": 0, "target": 5})"));
    EXPECT_TRUE(Slot(0).routes.empty());

    // 14 can't be newly assigned. Once 1 to 4 are added the slot is full, so a fifth route, to 6,
    // is refused.
    EXPECT_FALSE(Run("mod.assign", R"({"slot": 0, "target": 14})"));
    for (int t : {1, 2, 3, 4}) {
        EXPECT_TRUE(Run("mod.assign", json{{"slot", 0}, {"target", t}}.dump()));
    }
    EXPECT_FALSE(Run("mod.assign", R"({"slot": 0, "target": 6})"));

    // Off slot holding routes: assign refused, route.toggle adds and leaves it off.
    Store(1, json::parse(R"({"type": 0, "routes": [{"targetRaw": 14}]})"));
    EXPECT_FALSE(Run("mod.assign", R"({"slot": 1, "target": 6})"));
    EXPECT_TRUE(Run("mod.route.toggle", R"({"slot": 1, "target": 6})"));
    EXPECT_EQ(Slot(1).type, 0);
    EXPECT_EQ(Slot(1).routes.size(), 2u);
    EXPECT_TRUE(Run("mod.assign", R"({"slot": 1, "target": 14})")); // removing 14 is allowed
    EXPECT_EQ(Slot(1).routes.size(), 1u);

    EXPECT_TRUE(Run("mod.removeTarget", R"({"target": 3})"));
    EXPECT_FALSE(Slot(0).HasRouteTo(3));
}

TEST_F(ModCommandTest, RetargetDepthAndEdits) {
    Store(0,
          json::parse(
              R"({"type": 1, "routes": [{"targetRaw": 3, "depth": 0.4}, {"targetRaw": 7, "depth": 0.6}]})"));
    // Refused in turn: the target the route already has, one held by the slot's other route, the
    // unassignable 14, and a route index past the two stored.
    EXPECT_FALSE(Run("mod.route.retarget", R"({"slot": 0, "route": 0, "target": 3})"));
    EXPECT_FALSE(Run("mod.route.retarget", R"({"slot": 0, "route": 0, "target": 7})"));
    EXPECT_FALSE(Run("mod.route.retarget", R"({"slot": 0, "route": 0, "target": 14})"));
    EXPECT_FALSE(Run("mod.route.retarget", R"({"slot": 0, "route": 2, "target": 9})"));
    EXPECT_TRUE(Run("mod.route.retarget", R"({"slot": 0, "route": 0, "target": 9})"));
    EXPECT_EQ(Slot(0).routes[0].target, 9);

    // An integer passes where a number is due, and depth is clamped to 0 to 1. A numeric string is
    // refused.
    EXPECT_TRUE(Run("mod.route.depth", R"({"slot": 0, "route": 1, "depth": 2})"));
    EXPECT_EQ(Slot(0).routes[1].depth, 1.0);
    EXPECT_TRUE(Run("mod.route.depth", R"({"slot": 0, "route": 1, "depth": -0.5})"));
    EXPECT_EQ(Slot(0).routes[1].depth, 0.0);
    EXPECT_FALSE(Run("mod.route.depth", R"({"slot": 0, "route": 1, "depth": "1"})"));

    struct Edit {
        const char* payload;
        // A pointer to member lets one loop check a different double of the slot for each row.
        double ModSlot::*field;
        double expected;
    };
    // 1.4 snaps to the nearest listed division, 4/3. Equality is exact, so each value must also
    // survive being written as JSON text and read back.
    const Edit edits[] = {
        {R"({"slot": 0, "field": "divisionBeats", "value": 1.4})", &ModSlot::divisionBeats, 4.0 / 3.0},
        {R"({"slot": 0, "field": "rateHz", "value": 0})", &ModSlot::rateHz, 0.01},
        {R"({"slot": 0, "field": "rateHz", "value": 90})", &ModSlot::rateHz, 20.0},
        {R"({"slot": 0, "field": "euMorph", "value": 1.5})", &ModSlot::euMorph, 1.0},
    };
    for (const Edit& e : edits) {
        EXPECT_TRUE(Run("mod.edit", e.payload)) << e.payload;
        EXPECT_EQ(Slot(0).*(e.field), e.expected) << e.payload;
    }
    // Order matters: six hits fit the default eight steps, and cutting the steps to 3 must pull
    // the hits down with them.
    EXPECT_TRUE(Run("mod.edit", R"({"slot": 0, "field": "euHits", "value": 6})"));
    EXPECT_TRUE(Run("mod.edit", R"({"slot": 0, "field": "euSteps", "value": 3})"));
    EXPECT_EQ(Slot(0).euSteps, 3);
    EXPECT_EQ(Slot(0).euHits, 3);
    // 9.0 is whole, so it counts as an integer and is clamped to 5, whereas the fractional 2.5 is
    // refused above.
    EXPECT_TRUE(Run("mod.edit", R"({"slot": 0, "field": "shape", "value": 9.0})"));
    EXPECT_EQ(Slot(0).shape, 5);
    EXPECT_TRUE(Run("mod.edit", R"({"slot": 0, "field": "euRotation", "value": -7})"));
    EXPECT_EQ(Slot(0).euRotation, -7);
    EXPECT_TRUE(Run("mod.edit", R"({"slot": 0, "field": "bipolar", "value": false})"));
    EXPECT_FALSE(Slot(0).bipolar);
}

TEST_F(ModCommandTest, UnknownMembersSurvive) {
    Store(3, json::parse(R"({"type": 1, "myFlag": "keep",
        "routes": [{"targetRaw": 3, "depth": 0.4, "curve": 2}, {"targetRaw": 5, "tag": "x"}]})"));
    EXPECT_TRUE(Run("mod.route.depth", R"({"slot": 3, "route": 0, "depth": 0.9})"));
    json stored = Stored(3);
    EXPECT_EQ(stored["myFlag"], "keep");
    EXPECT_EQ(stored["routes"][0], json::parse(R"({"targetRaw": 3, "depth": 0.9, "curve": 2})"));
    EXPECT_EQ(stored["routes"][1]["tag"], "x");

    EXPECT_TRUE(Run("mod.route.retarget", R"({"slot": 3, "route": 1, "target": 8})"));
    stored = Stored(3);
    // This route had no depth. Retargeting writes one, 0.5, the value the readers assume when it
    // is absent.
    EXPECT_EQ(stored["routes"][1], json::parse(R"({"targetRaw": 8, "depth": 0.5, "tag": "x"})"));

    EXPECT_TRUE(Run("mod.edit", R"({"slot": 3, "field": "rateHz", "value": 3})"));
    EXPECT_TRUE(Run("mod.toggle", R"({"slot": 3})"));
    stored = Stored(3);
    EXPECT_EQ(stored["myFlag"], "keep");
    EXPECT_EQ(stored["routes"][0]["curve"], 2);
    EXPECT_EQ(stored["type"], 0);

    // Edits on another slot leave this one's text alone.
    const std::string slotText = Stored(3).dump();
    EXPECT_TRUE(Run("mod.toggle", R"({"slot": 4})"));
    EXPECT_EQ(Stored(3).dump(), slotText);
}

TEST_F(ModCommandTest, WorksInsideAParamsWrapper) {
    // The loaded document has no modSlots. The toggle must create them inside params; a top-level
    // modSlots would make the size 2.
    ASSERT_TRUE(patch.LoadJsonText(R"({"params": {"scaleID": 3}})"));
    EXPECT_TRUE(Run("mod.toggle", R"({"slot": 0})"));
    const json document = json::parse(patch.ToJsonText());
    EXPECT_EQ(document.size(), 1u);
    EXPECT_EQ(document["params"]["modSlots"][0]["type"], 1);
}
