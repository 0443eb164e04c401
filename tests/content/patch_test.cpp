/*
 * Pins down how a Patch loads, repairs, edits and writes out its JSON document. A typical test
 * loads a short text, which is completed from the default template, and then reads the result
 * through the getters or by parsing the saved text again. A rule that returns throughout is that
 * whatever a Patch holds must load again and save to the same bytes. Refused loads and edits are
 * compared with a text saved beforehand, because a failed call has to leave no trace. The tests
 * share no state and may run in any order.
 */
#include "content/default_patch_json.h"
#include "content/json_text.h"
#include "content/patch.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using nlohmann::json;

namespace {

// Uses EXPECT_TRUE because gtest's ASSERT macros return void and do not compile in a function with
// a result. After a failed load the test carries on with whatever the patch holds, so later
// mismatches may only be a consequence of the one reported here.
Patch Loaded(const std::string& text) {
    Patch patch;
    EXPECT_TRUE(patch.LoadJsonText(text)) << text;
    return patch;
}

// Reads the saved text instead of calling FindValue, so the tests compare what would really be
// written out. For a patch loaded under a "params" wrapper the result is the wrapper object, not
// the members.
json RootOf(const Patch& patch) {
    return json::parse(patch.ToJsonText());
}

} // namespace

TEST(PatchDocument, EmptyObjectLoadsTheFullTemplate) {
    const Patch patch = Loaded("{}");
    const json root = RootOf(patch);
    // 97 counts the top-level members of the template. A member added to or removed from it
    // changes this number here and in ParamsWrapperIsKept.
    EXPECT_EQ(root.size(), 97u);
    EXPECT_EQ(DefaultPatchDocument().size(), 97u);
    // Stops the test if the count is wrong: the loop below would pass without checking anything on
    // an empty array.
    ASSERT_EQ(root["modSlots"].size(), 8u);
    for (const json& slot : root["modSlots"]) {
        EXPECT_EQ(slot, DefaultModSlotDocument());
    }
    EXPECT_EQ(root["presetVersion"], 13);
    // nlohmann's == treats 13 and 13.0 as equal, so the integer type needs a check of its own.
    EXPECT_TRUE(root["presetVersion"].is_number_integer());
    EXPECT_TRUE(root["motorRateHz"].is_null());
    EXPECT_TRUE(root["customScaleIntervals"].is_null());
    EXPECT_EQ(Patch().ToJsonText(), patch.ToJsonText());
}

TEST(PatchDocument, DefaultTextIsCompactSortedAndStable) {
    const std::string text = Patch().ToJsonText();
    // This also relies on no default string value containing a space, since the search covers the
    // whole text and not just the gaps between tokens.
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // rfind with position 0 can only match at the very start, which makes this a "starts with"
    // test. "bloom" sorts first and "voiceWidth" last, and the 1.0 below shows that a whole float
    // keeps its decimal point; written as 1 it would come back as an integer.
    EXPECT_EQ(text.rfind("{\"bloom\":", 0), 0u);
    EXPECT_NE(text.find("\"voiceWidth\":1.0}"), std::string::npos);
    // load, save, load, save is byte-identical
    Patch again;
    ASSERT_TRUE(again.LoadJsonText(text));
    EXPECT_EQ(again.ToJsonText(), text);
    Patch third;
    ASSERT_TRUE(third.LoadJsonText(again.ToJsonText()));
    EXPECT_EQ(third.ToJsonText(), text);

    // The same for a wrapped, edited patch with members of its own and non-ASCII text.
    Patch edited;
    ASSERT_TRUE(edited.LoadJsonText(R"({"params": {"tuningCustomSclName": "gamelan \u00e9 \ud55c",
        "bloom": 0.123456789012345, "headPan": [0.1], "modSlots": [{"type": 2, "routes": [{"targetRaw": 9}]}]},
        "myOwn": [1, -2, 3.5e-8]})"));
    ASSERT_TRUE(edited.SetNumber("scaleID", 11));
    // The loaded text itself is no yardstick, since loading completes and repairs it. From the
    // first save onwards the bytes must stay fixed.
    const std::string first = edited.ToJsonText();
    EXPECT_NE(first.find("gamelan \xC3\xA9 \xED\x95\x9C"), std::string::npos); // UTF-8, not escaped
    Patch round;
    ASSERT_TRUE(round.LoadJsonText(first));
    EXPECT_EQ(round.ToJsonText(), first);
}

TEST(PatchDocument, RefusedTextsLeaveThePatchUnchanged) {
    // Starts from a value other than the default 5, so a refused load that reset the patch to the
    // template would show up in the comparison.
    Patch patch = Loaded(R"({"scaleID": 7})");
    const std::string before = patch.ToJsonText();
    // In order: an array root, a number root, no text, two documents, trailing characters, a
    // wrapper that is not an object, and a text cut short.
    for (const char* text : {"[]", "5", "", "{} {}", "{\"a\":1} x", "{\"params\": 3}", "{\"a\":"}) {
        EXPECT_FALSE(patch.LoadJsonText(text)) << text;
        EXPECT_EQ(patch.ToJsonText(), before);
    }
    // The overload with a length must refuse a null pointer even when the length is not zero, and
    // a zero length even when the pointer is good.
    EXPECT_FALSE(patch.LoadJsonText(nullptr, 4));
    EXPECT_FALSE(patch.LoadJsonText("{}", 0));
}

TEST(PatchDocument, DeepNestingIsRefused) {
    // 100000 levels would put the stack at risk in any code that recurses once per level, so the
    // depth has to be bounded before such code sees the value.
    std::string deep = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    Patch patch;
    EXPECT_FALSE(patch.LoadJsonText(deep));
    EXPECT_FALSE(patch.SetJson("/extra", std::string(5000, '[') + std::string(5000, ']')));
    // Brackets inside strings do not count.
    EXPECT_TRUE(patch.LoadJsonText("{\"name\":\"" + std::string(500, '[') + "\"}"));

    // SetJson never builds a document that its own text could not load again: neither a deep value
    // under a member nor a long pointer may push the nesting past the limit.
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    std::string longPointer;
    for (int i = 0; i < 100000; ++i) {
        longPointer += "/a";
    }
    std::string midPointer;
    // Forty tokens only work as a middle case while kMaxJsonDepth is above 40; otherwise nested()
    // below would get a count of zero or less.
    for (int i = 0; i < 40; ++i) {
        midPointer += "/a";
    }
    // The levels add up like this: the root object is level 1, so a value at /extra starts at
    // level 2 and kMaxJsonDepth - 1 arrays end exactly on the limit. Behind forty tokens the value
    // starts at level 41, so kMaxJsonDepth - 40 arrays still fit and one more does not. In the
    // last case the value is flat and the pointer alone goes too deep.
    const struct {
        std::string pointer, value;
        bool accepted;
    } cases[] = {
        {"/extra", nested(kMaxJsonDepth - 1), true}, // the root object makes it the limit exactly
        {"/extra", nested(kMaxJsonDepth), false},
        {midPointer, nested(kMaxJsonDepth - 40), true}, // 40 tokens put the value at level 41
        {midPointer, nested(kMaxJsonDepth - 39), false},
        {longPointer, "1", false},
    };
    for (const auto& c : cases) {
        Patch fresh;
        const std::string before = fresh.ToJsonText();
        EXPECT_EQ(fresh.SetJson(c.pointer.c_str(), c.value), c.accepted)
            << c.pointer.size() << " " << c.value.size();
        const std::string after = fresh.ToJsonText();
        if (!c.accepted) {
            EXPECT_EQ(after, before);
        }
        // Runs for refused cases too: whichever way SetJson decides, the text left behind must
        // load and save unchanged.
        Patch reloaded;
        EXPECT_TRUE(reloaded.LoadJsonText(after)) << c.pointer.size() << " " << c.value.size();
        EXPECT_EQ(reloaded.ToJsonText(), after);
    }

    // Under a "params" wrapper the members lie one level deeper in the stored text.
    for (const int depth : {kMaxJsonDepth - 2, kMaxJsonDepth - 1}) {
        // The root is level 1 and "params" level 2, so the value at /extra starts at level 3. That
        // leaves room for kMaxJsonDepth - 2 arrays, one fewer than without the wrapper.
        Patch wrapped = Loaded(R"({"params": {"scaleID": 7}})");
        const std::string before = wrapped.ToJsonText();
        EXPECT_EQ(wrapped.SetJson("/extra", nested(depth)), depth == kMaxJsonDepth - 2) << depth;
        const std::string after = wrapped.ToJsonText();
        if (depth != kMaxJsonDepth - 2) {
            EXPECT_EQ(after, before);
        }
        Patch reloaded;
        EXPECT_TRUE(reloaded.LoadJsonText(after)) << depth;
        EXPECT_EQ(reloaded.ToJsonText(), after) << depth;
    }
}

TEST(PatchDocument, ParamsWrapperIsKept) {
    const Patch patch = Loaded(R"({"params": {"scaleID": 7}})");
    // Lookups name the member directly, without "params"; the wrapper only shows in the saved
    // text.
    EXPECT_EQ(patch.GetNumber("scaleID"), 7.0);
    const json document = json::parse(patch.ToJsonText());
    // One outer member means the defaults were filled in inside the wrapper and not next to it.
    EXPECT_EQ(document.size(), 1u);
    EXPECT_EQ(document["params"].size(), 97u);
}

TEST(PatchDocument, OldVersionsAreMirrored) {
    // A text without presetVersion counts as old, so its positions are mirrored as 1 - x: 0.25
    // becomes 0.75. The expected values are computed in float and then widened, because 1.0f -
    // float(0.1) is too far from the double 0.9 for EXPECT_DOUBLE_EQ.
    const Patch old = Loaded(R"({"cloudPosition": 0.25, "headPosition": [0.1, 0.5, 0.9]})");
    EXPECT_DOUBLE_EQ(old.GetNumber("cloudPosition"), double(1.0f - 0.25f));
    EXPECT_DOUBLE_EQ(old.GetNumber("headPosition", 0), double(1.0f - float(0.1)));
    EXPECT_DOUBLE_EQ(old.GetNumber("headPosition", 1), 0.5);
    EXPECT_DOUBLE_EQ(old.GetNumber("headPosition", 2), double(1.0f - float(0.9)));

    // Version 11 is left alone while 10 is mirrored below, which puts the boundary between the
    // two.
    const Patch current = Loaded(R"({"presetVersion": 11, "cloudPosition": 0.25})");
    EXPECT_DOUBLE_EQ(current.GetNumber("cloudPosition"), 0.25);
    // A position that was absent must not be mirrored: it takes the default 0.0, where mirroring
    // that default would give 1.0. The invalid "x" further down was present, so it becomes 0.0
    // first and then 1 - 0.0 = 1.0.
    const Patch noKey = Loaded(R"({"presetVersion": 10})");
    EXPECT_DOUBLE_EQ(noKey.GetNumber("cloudPosition"), 0.0);
    // An invalid value that was present mirrors the default.
    const Patch invalid = Loaded(R"({"presetVersion": 10, "cloudPosition": "x"})");
    EXPECT_DOUBLE_EQ(invalid.GetNumber("cloudPosition"), 1.0);
}

TEST(PatchDocument, NormalisingRepairsValues) {
    struct Case {
        const char* text;
        const char* key;
        // Held as json so that the kind of number is part of the expectation: 3 is an integer, 1.0
        // a float, and nullptr stands for JSON null.
        json expected;
    };
    // Short lists are filled from the default at the same index and long ones cut to three, but
    // one element of the wrong kind replaces the whole list. The headPosition rows state version
    // 13 because they would otherwise be mirrored. An integer member accepts 3.0 as 3, while 2.5,
    // "3" and 4294967296 fall back to the default 2. 1e39 exceeds the float range, so cloudSize
    // falls back, yet tuningRefA4 keeps it.
    const Case cases[] = {
        {R"({"presetVersion": 13, "headPosition": [0.2, 0.4]})",
         "headPosition",
         {0.2, 0.4, 0.6666666666666666}},
        {R"({"presetVersion": 13, "headPosition": [0.2, 0.4, 0.5, 0.6, 0.7]})",
         "headPosition",
         {0.2, 0.4, 0.5}},
        {R"({"presetVersion": 13, "headPosition": ["a", 0.5, 0.5]})",
         "headPosition",
         {0.0, 0.3333333333333333, 0.6666666666666666}},
        {R"({"presetVersion": 13, "headPosition": []})",
         "headPosition",
         {0.0, 0.3333333333333333, 0.6666666666666666}},
        {R"({"headEnabled": [false, 1]})", "headEnabled", {true, true, true}},
        {R"({"resonatorModel": 3.0})", "resonatorModel", 3},
        {R"({"resonatorModel": 2.5})", "resonatorModel", 2},
        {R"({"resonatorModel": "3"})", "resonatorModel", 2},
        {R"({"resonatorModel": 4294967296})", "resonatorModel", 2},
        {R"({"scaleID": true})", "scaleID", 5},
        {R"({"cloudSize": 1e39})", "cloudSize", 0.85},
        {R"({"tuningRefA4": 1e39})", "tuningRefA4", 1e39},
        {R"({"bloom": 1})", "bloom", 1.0},
        {R"({"motorRateHz": "fast"})", "motorRateHz", nullptr},
        {R"({"motorRateHz": 2})", "motorRateHz", 2.0},
        {R"({"customScaleIntervals": [2, 2, 1.5]})", "customScaleIntervals", nullptr},
        {R"({"customScaleIntervals": [2, 2, 1]})", "customScaleIntervals", {2, 2, 1}},
        {R"({"customScaleIntervals": []})", "customScaleIntervals", json::array()},
        {R"({"tuningBankName": 5})", "tuningBankName", ""},
        {R"({"presetVersion": 99})", "presetVersion", 13},
    };
    for (const Case& c : cases) {
        const Patch patch = Loaded(c.text);
        // The pointer is not tested for null, so a key listed above has to exist in the template.
        // The reference points into patch and ends with this iteration.
        const json& value = *patch.FindValue(c.key);
        EXPECT_EQ(value, c.expected) << c.text;
        // Needed next to the comparison above, because == calls 3 and 3.0 equal. For lists and
        // null both sides are false.
        EXPECT_EQ(value.is_number_integer(), c.expected.is_number_integer()) << c.text;
        EXPECT_EQ(value.is_number_float(), c.expected.is_number_float()) << c.text;
    }
    // Members outside the template stay untouched.
    EXPECT_EQ(RootOf(Loaded(R"({"myExtra": {"a": [1, "b"]}})"))["myExtra"],
              json::parse(R"({"a": [1, "b"]})"));
}

TEST(PatchDocument, ModSlotsAreNormalised) {
    json ten = json::array();
    for (int i = 0; i < 10; ++i) {
        ten.push_back({{"type", 1}, {"shape", i}});
    }
    json root = RootOf(Loaded(json{{"modSlots", ten}}.dump()));
    ASSERT_EQ(root["modSlots"].size(), 8u);
    // Shapes run from 0 to 9, so a 7 in the last slot shows that the first eight were kept in
    // order and the last two dropped.
    EXPECT_EQ(root["modSlots"][7]["shape"], 7);

    root = RootOf(Loaded(R"({"modSlots": [{"type": 2}, 3]})"));
    // The 3 is not an object, and that discards the whole list: even the valid first slot with
    // type 2 is back at the default.
    EXPECT_EQ(root["modSlots"][0], DefaultModSlotDocument());

    // Unusable routes go first and only then is the list cut to four. 60 and the route without a
    // targetRaw are dropped, leaving 3, 4, 5, 6 and 7, of which 7 is cut. Cutting first would have
    // left just 3 and 4. Members unknown to the template, "custom" and "note", survive.
    root = RootOf(Loaded(R"({"modSlots": [{"type": 5, "sync": 1, "rateHz": "x", "custom": "kept",
        "routes": [{"targetRaw": 60}, {"depth": 0.3}, {"targetRaw": 3, "note": "mine"}, {"targetRaw": 4, "depth": 0.1},
                   {"targetRaw": 5.0, "depth": 0.2}, {"targetRaw": 6}, {"targetRaw": 7}]}]})"));
    const json& slot = root["modSlots"][0];
    EXPECT_EQ(slot["type"], 0);
    EXPECT_EQ(slot["sync"], true);
    EXPECT_EQ(slot["rateHz"], 1.0);
    EXPECT_EQ(slot["custom"], "kept");
    ASSERT_EQ(slot["routes"].size(), 4u);
    // A route that gives no depth receives 0.5.
    EXPECT_EQ(slot["routes"][0], json::parse(R"({"targetRaw": 3, "depth": 0.5, "note": "mine"})"));
    EXPECT_EQ(slot["routes"][1], json::parse(R"({"targetRaw": 4, "depth": 0.1})"));
    EXPECT_EQ(slot["routes"][2]["targetRaw"], 5);
    EXPECT_TRUE(slot["routes"][2]["targetRaw"].is_number_integer());
    EXPECT_EQ(slot["routes"][3]["targetRaw"], 6);
}

TEST(PatchDocument, LookupAndGetters) {
    const Patch patch;
    EXPECT_EQ(patch.FindValue(nullptr), nullptr);
    EXPECT_EQ(patch.FindValue("nope"), nullptr);
    // An element can be reached by key and index or by a pointer with a leading slash. Booleans
    // read as 1.0 or 0.0.
    EXPECT_EQ(patch.GetNumber("headPan", 1), -0.6);
    EXPECT_EQ(patch.GetNumber("/headPan/2"), 0.6);
    EXPECT_EQ(patch.GetNumber("/modSlots/3/euSteps"), 8.0);
    EXPECT_EQ(patch.GetNumber("headEnabled", 0), 1.0);
    // NaN is the failure result of GetNumber. GetFloat answers 0.0f and GetString an empty text
    // instead, so their callers can't tell a failure from a real zero or empty value.
    EXPECT_TRUE(std::isnan(patch.GetNumber("headPan", 3)));
    EXPECT_TRUE(std::isnan(patch.GetNumber("/headPan/3")));
    // In a JSON pointer "-" means the place after the last element, which holds nothing to read.
    // An index may have no leading zero, and "~" must be followed by 0 or 1.
    EXPECT_TRUE(std::isnan(patch.GetNumber("/headPan/-")));
    EXPECT_TRUE(std::isnan(patch.GetNumber("/headPan/x")));
    EXPECT_TRUE(std::isnan(patch.GetNumber("/headPan/01")));
    EXPECT_TRUE(std::isnan(patch.GetNumber("/bad~2escape")));
    EXPECT_TRUE(std::isnan(patch.GetNumber("tuningBankName")));
    EXPECT_TRUE(std::isnan(patch.GetNumber("bloom", 0)));
    EXPECT_EQ(patch.GetFloat("missing"), 0.0f);
    EXPECT_EQ(patch.GetFloat("bloom"), 0.46f);
    EXPECT_EQ(patch.GetString("bloom"), "");
    EXPECT_EQ(patch.FindValue("/modSlots/0/routes")->size(), 0u);
}

TEST(PatchDocument, SetNumberFollowsTheTargetKind) {
    Patch patch;
    // An integer member takes whole numbers within int32 only. 7.5 is refused, not rounded, and
    // 3e9 is above 2147483647.
    EXPECT_FALSE(patch.SetNumber("scaleID", 7.5));
    EXPECT_TRUE(patch.SetNumber("scaleID", 7));
    EXPECT_TRUE(patch.FindValue("scaleID")->is_number_integer());
    EXPECT_FALSE(patch.SetNumber("scaleID", 3e9));
    // 0.4 turns the switch off, so this is not a plain test for non-zero.
    EXPECT_TRUE(patch.SetNumber("headEnabled", 0.4, 1));
    EXPECT_EQ(*patch.FindValue("headEnabled", 1), false);
    // motorRateHz starts out as null, yet it accepts a number and then holds a float, even for a
    // whole 3.
    EXPECT_TRUE(patch.SetNumber("motorRateHz", 3));
    EXPECT_TRUE(patch.FindValue("motorRateHz")->is_number_float());
    EXPECT_FALSE(patch.SetNumber("tuningBankName", 1));
    EXPECT_FALSE(patch.SetNumber("delaySync", 1e39));
    EXPECT_FALSE(patch.SetNumber("bloom", NAN));
    EXPECT_FALSE(patch.SetNumber("bloom", INFINITY));
    // The same 1e39 is refused here and accepted for tuningRefA4, as in loading: the first has to
    // fit a float, the second only a double.
    EXPECT_FALSE(patch.SetNumber("bloom", 1e39));
    EXPECT_TRUE(patch.SetNumber("tuningRefA4", 1e39));
    EXPECT_FALSE(patch.SetNumber("nope", 1));
    EXPECT_FALSE(patch.SetNumber(nullptr, 1));
    EXPECT_TRUE(patch.SetNumber("/modSlots/2/rateHz", 4.0));
    EXPECT_EQ(patch.GetNumber("/modSlots/2/rateHz"), 4.0);
}

TEST(PatchDocument, SetStringRepairsInvalidUtf8) {
    Patch patch;
    EXPECT_FALSE(patch.SetString("bloom", "x"));
    EXPECT_FALSE(patch.SetString("nope", "x"));
    // FF and FE can't start a character and become one U+FFFD each, the complete C3 A9 stays, and
    // the unfinished E2 82 at the end becomes a single U+FFFD. Stored as it is, such a text would
    // make nlohmann's dump() throw with its default settings.
    const std::string broken = "Scale \xFF\xFE caf\xC3\xA9 \xE2\x82";
    ASSERT_TRUE(patch.SetString("tuningCustomSclText", broken));
    const std::string text = patch.ToJsonText();
    EXPECT_FALSE(text.empty());
    Patch reloaded;
    ASSERT_TRUE(reloaded.LoadJsonText(text));
    EXPECT_EQ(reloaded.GetString("tuningCustomSclText"),
              "Scale \xEF\xBF\xBD\xEF\xBF\xBD caf\xC3\xA9 \xEF\xBF\xBD");
}

TEST(PatchDocument, SetJsonNormalisesAndBoundsPointers) {
    Patch patch;
    // A plain key must already exist. Only a pointer with a leading slash, as in /newMember below,
    // may create a member.
    EXPECT_FALSE(patch.SetJson("noSuchKey", "1"));
    EXPECT_FALSE(patch.SetJson("", "1"));
    EXPECT_FALSE(patch.SetJson(nullptr, "1"));
    EXPECT_FALSE(patch.SetJson("bloom", "1 2"));
    EXPECT_TRUE(patch.SetJson("/newMember", R"({"a": 1})"));
    EXPECT_EQ(patch.GetNumber("/newMember/a"), 1.0);
    // True means that the text was accepted, not that the value was kept: the empty list becomes
    // eight default slots, and the "bad" below becomes 0.46.
    EXPECT_TRUE(patch.SetJson("modSlots", "[]"));
    EXPECT_EQ(patch.FindValue("modSlots")->size(), 8u);
    EXPECT_TRUE(patch.SetJson("bloom", "\"bad\""));
    EXPECT_EQ(patch.GetNumber("bloom"), 0.46);

    // A pointer may append one element, never open a gap.
    const std::string before = patch.ToJsonText();
    EXPECT_FALSE(patch.SetJson("/headPan/999999999", "0.5"));
    EXPECT_FALSE(patch.SetJson("/newMember/list/5", "1"));
    EXPECT_FALSE(patch.SetJson("/caf\xFF", "1")); // a member name must be UTF-8 to be written out
    // One comparison covers the three refusals above; in particular the refused index 5 must not
    // leave an empty "list" behind.
    EXPECT_EQ(patch.ToJsonText(), before);
    // Index 0 is the append position of a list that doesn't exist yet, so it creates the list; "-"
    // then appends the 2.
    EXPECT_TRUE(patch.SetJson("/newMember/list/0", "1"));
    EXPECT_TRUE(patch.SetJson("/newMember/list/-", "2"));
    EXPECT_EQ(*patch.FindValue("/newMember/list"), json::parse("[1, 2]"));
    // Arrays of the template are rebuilt to three elements.
    EXPECT_TRUE(patch.SetJson("/headPan/3", "0.5"));
    EXPECT_EQ(patch.FindValue("headPan")->size(), 3u);
}

TEST(PatchDocument, CopiesAreDeepAndMovesTakeTheBody) {
    Patch a;
    a.SetSampleRate(44100);
    a.SetDirectClockApply(false);
    Patch b = a;
    ASSERT_TRUE(b.SetNumber("bloom", 0.9));
    EXPECT_EQ(a.GetNumber("bloom"), 0.46);
    EXPECT_EQ(b.GetSampleRate(), 44100);
    EXPECT_FALSE(b.GetDirectClockApply());
    // Self-assignment must not release the body before copying from it.
    b = b;
    EXPECT_EQ(b.GetNumber("bloom"), 0.9);
    Patch c = std::move(b);
    EXPECT_EQ(c.GetNumber("bloom"), 0.9);
    EXPECT_TRUE(std::isnan(b.GetNumber("bloom"))); // moved-from: failure values, no crash
    // A moved-from patch has to stay assignable, not just destructible.
    b = a;
    EXPECT_EQ(b.GetNumber("bloom"), 0.46);
    // Neither a negative rate nor NaN replaces the rate already set.
    a.SetSampleRate(-1);
    a.SetSampleRate(NAN);
    EXPECT_EQ(a.GetSampleRate(), 44100);
}
