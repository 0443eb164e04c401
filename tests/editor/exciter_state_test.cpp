/*
 * Checks the rules that turn an exciter's mode, slot kinds and model flags into what the panel
 * shows: the effective kind, the knob layout and captions, and which controls are enabled. The
 * rules are called on plain state values, with no editor or graphics, so each case stands alone. A
 * table covers how the inputs combine, and smaller tests cover slot B, the knob texts and the
 * mapping from menu items to kinds.
 */
#include "editor/widgets/exciter_state.h"

#include <gtest/gtest.h>

namespace {

using qvskia::ExciterState;

// A physical model with an external input and the voice engine present, unless a case says otherwise.
ExciterState State(int mode, int slotA, int slotB, bool nonSynth = true, bool external = true,
                   bool vocal = false, bool voice = true) {
    // The flags are positional, so a case has to spell out those before the one it changes:
    // State(9, 0, 0, true, false) keeps the physical model and takes away only the external input.
    ExciterState s;
    s.mode = mode;
    s.slotAKind = slotA;
    s.slotBKind = slotB;
    s.nonSynthModel = nonSynth;
    s.externalAvailable = external;
    s.vocalSynth = vocal;
    s.voiceAvailable = voice;
    return s;
}

// The table rows fill these fields by position, so a change of order here must be made in every
// row.
struct Case {
    const char* name;
    ExciterState state;
    int effectiveKind;
    int knobLayout;
    bool shapeControls;
    bool slotAEnabled;
    bool slotBEnabled;
};

TEST(ExciterStateTest, RulesTable) {
    // Neighbouring rows differ by little to isolate one rule. With kind 5 in slot A, kind 8 in
    // slot B hides the shape controls while kind 6 keeps them. Without external input, both mode 9
    // and slot kind 10 fall back to effective kind 0.
    const Case cases[] = {
        {"classic", State(0, 0, 0), 0, 0, false, false, false},
        {"classic mode 2 shown as classic", State(2, 0, 0), 0, -1, false, true, false},
        {"mallet alone", State(0, 5, 0), 5, 1, true, true, false},
        {"mallet over flow", State(0, 5, 8), 5, 1, false, true, true},
        {"mallet over plectrum", State(0, 5, 6), 5, 1, true, true, true},
        {"slot B same kind", State(0, 7, 7), 7, 3, false, true, false},
        {"slot B kind 10 layers but has no controls", State(0, 5, 10), 5, 1, false, true, false},
        {"mode 7 on a physical model is morph", State(7, 0, 0), 3, 6, false, true, false},
        {"mode 7 on a synth model", State(7, 5, 0, false), 0, 0, false, false, false},
        {"mode 8 is S&H", State(8, 0, 5), 4, 7, false, true, true},
        {"mode 9 with external input", State(9, 0, 0), 10, 8, false, false, false},
        {"mode 9 without external input", State(9, 0, 0, true, false), 0, 0, false, false, false},
        {"ext slot without external input", State(0, 10, 0, true, false), 0, 0, false, false, false},
        {"open external mode 6", State(6, 0, 0), 0, 9, false, false, false},
        {"vocal synth singing", State(6, 0, 0, true, true, true, true), 0, 10, false, true, false},
        {"vocal synth without engine", State(6, 0, 0, true, true, true, false), 0, 10, false, true, false},
        {"synth model plectrum slot", State(0, 6, 0, false), 0, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExciterState::EffectiveKind(c.state), c.effectiveKind);
        EXPECT_EQ(ExciterState::KnobLayout(c.state), c.knobLayout);
        EXPECT_EQ(ExciterState::ShowsShapeControls(c.state), c.shapeControls);
        // The second argument picks the slot: false asks about slot A, true about slot B.
        EXPECT_EQ(qvskia::ExciterSlotEnabled(c.state, false).enabled, c.slotAEnabled);
        EXPECT_EQ(qvskia::ExciterSlotEnabled(c.state, true).enabled, c.slotBEnabled);
    }
}

TEST(ExciterStateTest, SlotBIsOffForTheUnlayerableKinds) {
    // Kind 5 is refused here because slot A already holds it; the others are refused although they
    // differ from slot A.
    for (int kind : {0, 1, 2, 10, 5}) {
        SCOPED_TRACE(kind);
        EXPECT_FALSE(qvskia::ExciterSlotEnabled(State(0, 5, kind), true).enabled);
    }
    // Kind 9 over the same slot A is accepted, which shows that the refusals above depend on the
    // kind.
    EXPECT_TRUE(qvskia::ExciterSlotEnabled(State(0, 5, 9), true).enabled);
}

TEST(ExciterStateTest, KnobLabelsAndCaptions) {
    struct Label {
        int kind;
        const char* first;
        const char* second;
    };
    // Kinds 5 and 9 share one pair of labels, and 0 and 10 share another. The flag passed below
    // selects the second knob.
    const Label labels[] = {{3, "WAVE", "WIDTH"},  {4, "RATE", "SMOOTH"},       {5, "COLOR", "SHAPE"},
                            {9, "COLOR", "SHAPE"}, {0, "FRICTION", "HARDNESS"}, {10, "FRICTION", "HARDNESS"}};
    for (const Label& l : labels) {
        EXPECT_EQ(qvskia::ExciterKnobLabel(l.kind, false), l.first);
        EXPECT_EQ(qvskia::ExciterKnobLabel(l.kind, true), l.second);
    }
    EXPECT_EQ(qvskia::ExciterKnobCaption(State(6, 0, 0, true, true, true, true), true), "BREATH");
    EXPECT_EQ(qvskia::ExciterKnobCaption(State(6, 0, 0, true, true, true, true), false), "VOWEL");
    // Only the voice flag and slot A differ from the calls above: the second knob goes from BREATH
    // to SHAPE, the text for kind 8.
    EXPECT_EQ(qvskia::ExciterKnobCaption(State(6, 8, 0, true, true, true, false), true), "SHAPE")
        << "without the voice engine the caption follows the slot kind";
}

TEST(ExciterStateTest, ItemKinds) {
    // An item's position in the list is not its kind: item 4 gives kind 8, and items without a
    // slot kind give -1.
    EXPECT_EQ(qvskia::ExciterItemKind(4), 8);
    EXPECT_EQ(qvskia::ExciterItemKind(0), -1);
    EXPECT_EQ(qvskia::ExciterItemKind(9), -1);
    EXPECT_STREQ(qvskia::kExciterItemLabels[10], "Vocal Synth");
}

} // namespace
