/*
 * Runs the main view's callbacks, the functions that give its controls their texts, visibility and
 * actions, against a real editor on a map-backed plug-in. Tests put named values or status JSON
 * into the plug-in, call a callback with the editor, then check what it returns or what the
 * plug-in logged as writes and messages. Each test gets a new view, but values persist within a
 * test, so the table rows build on the ones before them. The last test uses a bridge that cannot
 * read values, to check the fallbacks.
 */
#include "editor/main_view_callbacks.h"

#include <gtest/gtest.h>

#include <functional>

#include "editor/editor.h"
#include "tests/editor/main_view_fixture.h"

namespace {

namespace mv = qvskia::main_view;
using qvskia::Editor;

// The name is the complete map key, slot included. Slots count from 0 and heads from 1, so
// "headEnabled#1" belongs to head 2.
struct Named {
    const char* name;
    double value;
};

struct CallbacksTest : ::testing::Test {
    // Writes straight into the plug-in's map, past the bridge, so nothing set here appears in the
    // write log. Names not listed keep their earlier values.
    void Set(std::initializer_list<Named> values) {
        for (const Named& v : values) {
            view.plugin.Named(v.name) = v.value;
        }
    }
    Editor& e() { return *view.editor; }
    qvtest::MainView view;
};

TEST_F(CallbacksTest, TextsFollowTheValuesTheyRead) {
    struct Case {
        // An initializer_list only points at its elements. Aggregate initialization of the table
        // keeps those elements alive as long as the table; rows pushed into a vector would be left
        // dangling.
        std::initializer_list<Named> values;
        std::function<std::string(Editor&)> text;
        const char* expected;
    };
    const auto cutoff = [](Editor& e) { return mv::CutoffText(e); };
    // A row lists just what it changes. The "OFF" row, for example, still runs in engine mode 2
    // from the row above, which shows that a disabled head reads OFF there rather than LINKED
    // SCAN. In the last two rows one manual value of the pair is enough to turn FOLLOW into SET.
    const Case cases[] = {
        {{}, [](Editor& e) { return mv::RecordButtonText(e); }, "AUDIO / WAV"},
        {{}, [](Editor& e) { return mv::PresetNameText(e); }, "INIT"},
        {{{"excitationCutoffHz", 648.07}, {"excitationMode", 0}}, cutoff, "LP 648 Hz"},
        {{{"excitationCutoffHz", -1}}, cutoff, ""},
        {{{"excitationResonance", 0.5}}, [](Editor& e) { return mv::ResonanceText(e); }, "50%"},
        {{{"rootNote", 48}}, [](Editor& e) { return mv::RootNoteText(mv::Get(e, "rootNote")); }, "C3"},
        {{{"rootNote", 61}}, [](Editor& e) { return mv::RootNoteText(mv::Get(e, "rootNote")); }, "Db4"},
        {{{"headEnabled#1", 1}}, [](Editor& e) { return mv::HeadSwitchText(e, 2); }, "o  HEAD 2"},
        {{{"headEnabled#1", 0}}, [](Editor& e) { return mv::HeadSwitchText(e, 2); }, "-  HEAD 2"},
        {{{"cloudEngineMode", 3}, {"headEnabled#1", 1}}, [](Editor& e) { return mv::HeadCaptionText(e, 2); },
         "HEAD UNAVAILABLE"},
        {{{"cloudEngineMode", 2}, {"headEnabled#2", 1}}, [](Editor& e) { return mv::HeadCaptionText(e, 3); },
         "LINKED SCAN"},
        {{{"headEnabled#2", 0}}, [](Editor& e) { return mv::HeadCaptionText(e, 3); }, "OFF"},
        {{{"__freeze", 1}}, [](Editor& e) { return mv::FreezeText(e); }, "FROZEN"},
        {{{"excitationCutoffHz", -1}, {"excitationResonance", -1}}, [](Editor& e) { return mv::FollowChipText(e); },
         "FOLLOW"},
        {{{"excitationCutoffHz", 100}, {"excitationResonance", -1}}, [](Editor& e) { return mv::FollowChipText(e); },
         "SET"},
    };
    for (const Case& c : cases) {
        // Values have to be in place before the text is made, because the callback reads them
        // through the bridge when it is called.
        Set(c.values);
        EXPECT_EQ(c.text(e()), c.expected);
    }
    // Seconds are cut, not rounded: 75.9 becomes 01:15.
    view.plugin.status["recording.status"] = R"({"state":"recording","seconds":75.9})";
    EXPECT_EQ(mv::RecordButtonText(e()), "STOP AUDIO 01:15");
    // A negative time is shown as zero instead of producing a negative clock.
    view.plugin.status["recording.status"] = R"({"state":"recording","seconds":-3})";
    EXPECT_EQ(mv::RecordButtonText(e()), "STOP AUDIO 00:00");
    view.plugin.status["presets.status"] = R"({"name":"Glass Choir","dirty":true})";
    EXPECT_EQ(mv::PresetNameText(e()), "Glass Choir *");
    // Status text that does not parse must act like no status at all, so the name returns to INIT
    // and the earlier preset name is not kept.
    view.plugin.status["presets.status"] = "{not json";
    EXPECT_EQ(mv::PresetNameText(e()), "INIT");
}

TEST_F(CallbacksTest, PureTextsAsATable) {
    // These functions need no editor state, so the texts are computed while the table is built. A
    // type of 0.25 is halfway from LP to BP, hence 50%, and NaN falls to the first name of a
    // scale. Jitter drops its decimal between 5.0 ms and 20 ms.
    const struct {
        std::string got, expected;
    } cases[] = {
        {mv::FilterTypeText(0.25), "LP\u2192BP 50%"}, {mv::FilterTypeText(0.75), "BP\u2192HP 50%"},
        {mv::FilterTypeText(0.5), "BP"},              {mv::FilterTypeText(1.0), "HP"},
        {mv::FilterTypeText(NAN), "LP"},              {mv::VocalBodyText(0.25), "M>F 50%"},
        {mv::VocalBodyText(0.75), "F>C 50%"},         {mv::VocalBodyText(0.5), "FEMALE"},
        {mv::VocalBodyText(0.99), "CHILD"},           {mv::VocalBodyText(0.01), "MALE"},
        {mv::VocalBodyText(NAN), "MALE"},             {mv::JitterText(0.1), "5.0 ms"},
        {mv::JitterText(0.2), "20 ms"},               {mv::VocalValueText("vocalGlide", 0.12), "120 ms"},
        {mv::VocalValueText("vocalVibrato", 0.5), "25 c"}, {mv::VocalValueText("vocalDirect", 0.333), "33%"},
        {mv::CloudSizeLabel(2), "WINDOW"},            {mv::CloudPositionLabel(3), "SCRUB"},
        {mv::HeadPitchLabel(1), "RATE"},              {mv::RootNoteText(-1), "B-1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.expected);
    }
}

TEST_F(CallbacksTest, ConditionsAsATable) {
    struct Case {
        const char* what;
        std::initializer_list<Named> values;
        std::function<bool(Editor&)> condition;
        bool expected;
    };
    // Row order matters here too. "Manual resonance" keeps the automatic cutoff of the row before
    // it, so one manual value is enough to end following. "Beats under the clock" keeps bufferSync
    // at 0, so the clock alone brings the beats up. "Head 1 in stretch" keeps the heads locked,
    // and head 1 still moves.
    const Case cases[] = {
        {"record button outside the standalone", {{"__standalone", 0}}, [](Editor& e) { return mv::RecordButtonShown(e); },
         false},
        {"record button in the standalone", {{"__standalone", 1}}, [](Editor& e) { return mv::RecordButtonShown(e); }, true},
        {"follow with both automatic", {{"excitationCutoffHz", -1}, {"excitationResonance", -1}},
         [](Editor& e) { return mv::FilterFollowing(e); }, true},
        {"manual resonance", {{"excitationResonance", 0.2}}, [](Editor& e) { return mv::FilterFollowing(e); }, false},
        {"cutoff knob off while automatic", {{"excitationCutoffHz", -1}},
         [](Editor& e) { return mv::CutoffKnobEnabled(e); }, false},
        {"buffer fader while free", {{"bufferSync", 0}, {"particlesClock", 0}},
         [](Editor& e) { return mv::BufferFaderShown(e); }, true},
        {"beats under the clock", {{"particlesClock", 1}}, [](Editor& e) { return mv::BufferBeatsShown(e); }, true},
        {"head 2 switch in mode 3", {{"cloudEngineMode", 3}}, [](Editor& e) { return mv::HeadSwitchEnabled(e, 2); },
         false},
        {"head 1 switch in mode 3", {{"cloudEngineMode", 3}}, [](Editor& e) { return mv::HeadSwitchEnabled(e, 1); }, true},
        {"locked head 3 in stretch", {{"cloudEngineMode", 2}, {"stretchHeadsLocked", 1}},
         [](Editor& e) { return mv::HeadMoving(e, 3); }, false},
        {"head 1 in stretch", {{"cloudEngineMode", 2}}, [](Editor& e) { return mv::HeadMoving(e, 1); }, true},
        {"speed of a synced head", {{"cloudEngineMode", 0}, {"particlesClock", 0}, {"headSync#0", 1}},
         [](Editor& e) { return mv::HeadSpeedShown(e, 1); }, false},
        {"division of a synced head", {{"cloudEngineMode", 0}, {"headSync#0", 1}},
         [](Editor& e) { return mv::HeadDivisionShown(e, 1); }, true},
        {"seed dimmed by the clock in grains", {{"cloudEngineMode", 0}, {"particlesClock", 1}},
         [](Editor& e) { return mv::SeedDimmed(e); }, true},
        {"design size is not tall", {}, [](Editor& e) { return mv::TallLayout(e); }, false},
        {"bloom strip in the bloom tab", {}, [](Editor& e) {
             // The tab is editor state, not a named value, so the row sets it itself; it stays at
             // 2 for the row after.
             e.bottomTab = 2;
             return mv::BloomStripShown(e);
         }, true},
        {"no scroll buttons at the design size", {}, [](Editor& e) { return mv::ScrollButtonsShown(e); }, false},
    };
    for (const Case& c : cases) {
        Set(c.values);
        // The callbacks return bare booleans, so the row's description is what makes a failure
        // readable.
        EXPECT_EQ(c.condition(e()), c.expected) << c.what;
    }
}

TEST_F(CallbacksTest, ActionsWriteWhatTheySay) {
    auto& writes = view.plugin.writes;
    auto& messages = view.plugin.messages;
    Set({{"excitationCutoffHz", -1}, {"excitationResonance", -1}});
    // Drops whatever was logged earlier, so that the indices below count from the first toggle.
    writes.clear();
    mv::ToggleFilterFollow(e());
    ASSERT_EQ(writes.size(), 2u);
    // The log formats numbers with %g, six significant digits, so the expected text is 648.074
    // however many digits were written.
    EXPECT_EQ(writes[0], "excitationCutoffHz=648.074");
    EXPECT_EQ(writes[1], "excitationResonance=0");
    // The toggle's write went back into the map, so the text now shows the new cutoff.
    EXPECT_EQ(mv::CutoffText(e()), "LP 648 Hz");
    mv::ToggleFilterFollow(e());
    // The log was not cleared in between, so the second toggle's entries follow at 2 and 3. Both
    // values return to -1, the automatic setting.
    EXPECT_EQ(writes[2], "excitationCutoffHz=-1");
    EXPECT_EQ(writes[3], "excitationResonance=-1");

    // An octave up from 80 would be 92, but the root stops at 84. Below, 30 would fall to 18 and
    // stops at 24.
    Set({{"rootNote", 80}});
    mv::StepRootOctave(e(), 1);
    EXPECT_EQ(view.plugin.Named("rootNote"), 84);
    Set({{"rootNote", 30}});
    mv::StepRootOctave(e(), -1);
    EXPECT_EQ(view.plugin.Named("rootNote"), 24);

    messages.clear();
    mv::ChooseSlotB(e(), 0);
    // The choice index is not the number sent: choice 8 sends 10, while choice 0 sends 0.
    mv::ChooseSlotB(e(), 8);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "exciterB 0");
    EXPECT_EQ(messages[1], "exciterB 10");

    // Options 3 and 4 show the two states of one value: choosing 4 sets it to 1, which ticks 4 and
    // unticks 3.
    mv::ChooseMoreOption(e(), 4);
    EXPECT_EQ(view.plugin.Named("__delayTimeChange"), 1);
    EXPECT_TRUE(mv::MoreOptionTicked(e(), 4));
    EXPECT_FALSE(mv::MoreOptionTicked(e(), 3));
    EXPECT_TRUE(mv::MoreOptionTicked(e(), 0)) << "Studio is always ticked";

    // The argument is a position in the list of voice counts, so 2 selects 4 voices.
    mv::ChoosePolyphony(e(), 2);
    EXPECT_EQ(mv::ParamPlain(e(), "resonatorPolyphony"), 4);
    EXPECT_EQ(mv::PolyphonyIndex(e()), 2);

    Set({{"headEnabled#1", 1}});
    // The action takes the head number 2 and flips slot 1.
    mv::ToggleHead(e(), 2);
    EXPECT_EQ(view.plugin.Named("headEnabled", 1), 0);

    mv::OpenSetupPage(e());
    EXPECT_EQ(e().page, qvskia::kPageSetup);
    mv::BackToMainPage(e());
    EXPECT_EQ(e().page, qvskia::kPageMain);

    // With the flag true, choice 0 is bottom tab 2. The two-tab row has indices 0 and 1, so its 2
    // means no selection.
    mv::ChooseEffectTab(e(), 0, true);
    EXPECT_EQ(e().bottomTab, 2);
    EXPECT_EQ(mv::EffectTabIndex(e(), true), 0);
    EXPECT_EQ(mv::EffectTabIndex(e(), false), 2) << "the two-tab row shows none";
}

TEST_F(CallbacksTest, SelectorIndices) {
    const double beats[] = {0.5, 4, 16, 3};
    // 3 beats is not among the choices and gives -1, no selection, rather than the nearest one.
    const int expected[] = {0, 3, 5, -1};
    for (int i = 0; i < 4; ++i) {
        Set({{"bufferSyncBeats", beats[i]}});
        EXPECT_EQ(mv::BufferBeatsIndex(e()), expected[i]) << beats[i];
    }
    // With the clock on, the buffer and head 3 both read as synced although their own switches are
    // 0.
    Set({{"particlesClock", 1}, {"bufferSync", 0}, {"headSync#2", 0}});
    EXPECT_EQ(mv::BufferSyncIndex(e()), 1);
    EXPECT_EQ(mv::HeadSyncIndex(e(), 3), 1);
    const double voices[] = {1, 2, 4};
    EXPECT_EQ(mv::ValueListIndex(e(), "resonatorPolyphony", voices, 3), 1) << "the default is 2 voices";
}

TEST(CallbacksWithoutValues, ConditionsFallBackAsTheTablesSay) {
    // The fourth argument leaves the bridge without its value getter. The plug-in still holds
    // headEnabled#0 = 1 and a cutoff of -1, but the editor cannot read them, so head 1 shows OFF
    // and the filter does not count as following.
    qvtest::MainView view(1280, 760, 1.0f, false);
    Editor& e = *view.editor;
    EXPECT_FALSE(mv::FilterFollowing(e));
    EXPECT_TRUE(mv::BufferFaderShown(e));
    EXPECT_EQ(mv::HeadCaptionText(e, 1), "OFF");
    EXPECT_TRUE(mv::MoreOptionTicked(e, 3));
}

} // namespace
