/*
 * Takes a snapshot of the exciter settings and derives from it what the exciter section shows.
 * Mode, slot A, model and availability are first reduced to one effective kind, and the selector
 * tick, the shape lock, the knob names and the slot states build on that kind. Apart from the
 * reading step, the functions depend on nothing but their arguments, so answers taken from one
 * snapshot agree with each other.
 */
#include "editor/widgets/exciter_state.h"

#include "editor/widgets/named_values.h"

namespace qvskia {

namespace {
constexpr int kFirstSynthModel = 6;
constexpr int kVoiceMode = 6;
// Modes and kinds are numbered separately: the external input is mode 9 but kind 10.
constexpr int kExternalMode = 9;
constexpr int kExternalKind = 10;
} // namespace

const char* const kExciterItemLabels[kExciterItemCount] = {
    "Classic", "Mallet", "Plectrum",  "Particles",         "Flow",       "Noise",
    "Morph",   "S&H",    "Ext/Voice", "Ext \xC2\xB7 open", "Vocal Synth"};

int ExciterItemKind(int item) {
    return item >= 1 && item <= 8 ? kExciterSlotKinds[item - 1] : -1;
}

bool ExciterState::ModeValid() const {
    // Mode 6 needs the voice engine just while the vocal synth is on; with it off, mode 6 is valid
    // without one.
    return (!vocalSynth || mode != kVoiceMode || voiceAvailable) && (nonSynthModel || mode < 7) &&
           (externalAvailable || mode != kExternalMode);
}

int ExciterState::EffectiveKind(const ExciterState& s) {
    if (s.ModeValid()) {
        if (s.mode == 7)
            return 3;
        if (s.mode == 8)
            return 4;
        if (s.mode == 9)
            return kExternalKind;
    }
    // Reached when the mode names no kind or does not apply, so slot A decides. Mode 9 without an
    // external input and slot A at 5 gives 5, but slot A at 10 gives 0.
    if (!s.nonSynthModel || (!s.externalAvailable && s.slotAKind == kExternalKind))
        return 0;
    return s.slotAKind;
}

int ExciterState::KnobLayout(const ExciterState& s) {
    // The engine flag is not tested, so the vocal item stays ticked even when no voice engine is
    // present.
    if (s.vocalSynth && s.mode == kVoiceMode)
        return 10;
    const int k = EffectiveKind(s);
    if (k != 0)
        for (int i = 0; i < 8; ++i)
            if (kExciterSlotKinds[i] == k)
                return i + 1;
    if (s.ModeValid() && s.mode == kVoiceMode)
        return 9;
    if ((s.nonSynthModel || s.mode < 7) && (s.externalAvailable || s.mode != kExternalMode) && s.mode >= 1 &&
        s.mode <= 5)
        return -1;
    return 0;
}

bool ExciterState::ShowsShapeControls(const ExciterState& s) {
    const int k = EffectiveKind(s);
    if (k != 5 && k != 6)
        return false;
    // Slot B lifts the lock when it holds a usable kind other than 5 and 6. Kind 10 there counts
    // just with an external input.
    const bool slotBCarriesOther = s.nonSynthModel && s.slotBKind != 0 && s.slotBKind != 5 &&
                                   s.slotBKind != 6 && (s.externalAvailable || s.slotBKind != kExternalKind);
    return !slotBCarriesOther;
}

std::string ExciterKnobLabel(int kind, bool second) {
    if (kind == 3)
        return second ? "WIDTH" : "WAVE";
    if (kind == 4)
        return second ? "SMOOTH" : "RATE";
    if (kind >= 5 && kind <= 9)
        return second ? "SHAPE" : "COLOR";
    return second ? "HARDNESS" : "FRICTION";
}

std::string ExciterKnobCaption(const ExciterState& s, bool second) {
    if (s.Sings())
        return second ? "BREATH" : "VOWEL";
    return ExciterKnobLabel(ExciterState::EffectiveKind(s), second);
}

SlotEnabled ExciterSlotEnabled(const ExciterState& s, bool slotB) {
    const int k = ExciterState::EffectiveKind(s);
    // Slot B is live for kinds 3 to 9 that differ from the kind in force; the kind is returned
    // even when the slot is disabled.
    if (slotB)
        return {s.nonSynthModel && k != 0 && s.slotBKind >= 3 && s.slotBKind <= 9 && s.slotBKind != k, k};
    const bool valid = s.ModeValid();
    if (s.Sings())
        return {true, k};
    if (valid && (s.mode == 7 || s.mode == 8))
        return {true, k};
    if (!(valid && s.mode == kExternalMode) && s.nonSynthModel &&
        (s.externalAvailable || s.slotAKind != kExternalKind) && s.slotAKind >= 3 && s.slotAKind <= 9)
        return {true, k};
    const bool silentVoice = s.vocalSynth && s.mode == kVoiceMode && !s.voiceAvailable;
    const bool a = !(valid && s.mode >= 7 && s.mode <= 9);
    const bool b =
        !s.nonSynthModel || (s.slotAKind == kExternalKind && !s.externalAvailable) || s.slotAKind == 0;
    const bool c = silentVoice || ((s.nonSynthModel || s.mode < 7) &&
                                   (s.externalAvailable || s.mode != kExternalMode) && s.mode > 0);
    const bool d = silentVoice || (!s.nonSynthModel && s.mode > 6) ||
                   (!s.externalAvailable && s.mode == kExternalMode) || s.mode < 6;
    // With a physical model and slot A at 0, modes 1 to 5 pass all four tests. Mode 0 fails c and
    // an ordinary mode 6 fails d, while mode 6 with the vocal synth on but no engine passes both
    // through silentVoice.
    return {a && b && c && d, k};
}

ExciterState ReadExciterState(const EditorBridge& bridge, double resonatorModelPlain) {
    ExciterState s;
    s.mode = NamedInt(bridge, "exciterMode");
    s.slotAKind = NamedInt(bridge, "exciterSlotAKind");
    s.slotBKind = NamedInt(bridge, "exciterSlotBKind");
    s.nonSynthModel = resonatorModelPlain < kFirstSynthModel;
    s.externalAvailable = NamedFlag(bridge, "__externalAvailable");
    s.vocalSynth = NamedFlag(bridge, "vocalSynth");
    s.voiceAvailable = NamedFlag(bridge, "__voiceAvailable");
    return s;
}

} // namespace qvskia
