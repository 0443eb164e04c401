#pragma once
// The exciter section of the main scene derives everything it shows from one snapshot of the
// exciter settings: which selector item is ticked, which slot controls are live, what the character
// knobs are called and whether the envelope edits more than its delay. Pure functions; any thread.
#include <string>

struct EditorBridge;

namespace qvskia {

struct ExciterState {
    int mode = 0;               // "exciterMode" 0..9
    int slotAKind = 0;          // "exciterSlotAKind"
    int slotBKind = 0;          // "exciterSlotBKind"
    bool nonSynthModel = false; // resonator model below 6: the physical models
    bool externalAvailable = false;
    bool vocalSynth = false;
    bool voiceAvailable = false;

    // The exciter kind in force: modes 7, 8, 9 stand for kinds 3, 4, 10 when they apply.
    static int EffectiveKind(const ExciterState& s);
    // The exciter selector's item to tick, -1 for none.
    static int KnobLayout(const ExciterState& s);
    // True when the envelope edits only its delay (the struck exciters without a distinct slot B).
    static bool ShowsShapeControls(const ExciterState& s);

    // The mode applies: no vocal synth without its engine, synth models offer modes 0..6 only, and
    // mode 9 needs an external input.
    bool ModeValid() const;
    // The vocal synth is singing (it is on, in mode 6, with a voice engine).
    bool Sings() const { return vocalSynth && mode == 6 && voiceAvailable; }
};

// Items of the exciter selector and the slot kind each of items 1..8 stands for.
inline constexpr int kExciterItemCount = 11;
extern const char* const kExciterItemLabels[kExciterItemCount];
inline constexpr int kExciterSlotKinds[8] = {5, 6, 7, 8, 9, 3, 4, 10};
// The slot kind of selector item 1..8, else -1.
int ExciterItemKind(int item);

std::string ExciterKnobLabel(int kind, bool second);
std::string ExciterKnobCaption(const ExciterState& s, bool second);

struct SlotEnabled {
    bool enabled = false;
    int kind = 0;
};
SlotEnabled ExciterSlotEnabled(const ExciterState& s, bool slotB);

// Fills the snapshot from the bridge's named values and the plain value of the resonator model.
// A missing callback reads as 0.
ExciterState ReadExciterState(const EditorBridge& bridge, double resonatorModelPlain);

} // namespace qvskia
