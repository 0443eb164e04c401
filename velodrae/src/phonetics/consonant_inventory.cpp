/*
 * Holds the built-in consonants and adapts them to a voice. The table is built once, on first use,
 * and is then only read, so the lookups can hand out references and pointers into it. A request
 * for a voice copies an entry and replaces its targets, either with the override for one voice
 * type or with a weighted blend of all three. The gesture slots, durations and other fields of
 * that copy stay those of the built-in entry.
 */
#include "phonetics/consonant_inventory.h"

#include "phonetics/consonant_override_table.h"

#include <initializer_list>
#include <utility>

namespace velodrae::phonetics {
namespace {

// Properties that only some consonants have. The defaults mean "none", so a plain stop or
// approximant leaves the argument out.
struct Extras {
    std::optional<double> frication;
    std::uint8_t constriction_slot = kNoConstrictionSlot;
    const char* release = nullptr;
    bool nasal = false;
    std::uint8_t glottal = kNoGlottalKind;
};

// Collects entries in the order they are added, which becomes the order of the inventory and of
// the symbol list.
class InventoryBuilder {
public:
    // Slots and targets are separate lists on purpose: the slots name the articulators that form
    // the consonant, while the targets may also position others. The gesture code treats a target
    // outside the slots as weaker context.
    void add(const char* symbol, const char* description, const char* place, std::uint8_t manner,
             bool voiceless, double duration, std::initializer_list<std::uint8_t> slots,
             std::initializer_list<std::pair<std::uint8_t, double>> targets, Extras extras = {}) {
        ConsonantEntry entry;
        entry.symbol = symbol;
        entry.description = description;
        entry.place = place;
        entry.manner = manner;
        entry.voiceless = voiceless;
        entry.duration = duration;
        entry.gesture_slots.assign(slots.begin(), slots.end());
        // A target of 0 is still a request and differs from a slot left out, which asks nothing.
        // Should a slot be listed twice, the later value wins.
        for (const auto& [slot, value] : targets) {
            entry.targets[slot] = value;
        }
        entry.frication = extras.frication;
        entry.constriction_slot = extras.constriction_slot;
        // The pointer is checked first, so a consonant without a release keeps the field's
        // default.
        if (extras.release != nullptr) {
            entry.release = extras.release;
        }
        if (extras.nasal) {
            entry.nasal = true;
        }
        entry.glottal = extras.glottal;
        entries_.push_back(std::move(entry));
    }
    // Moves the list out, so it is meant to be called once, after the last add.
    std::vector<ConsonantEntry> take() { return std::move(entries_); }

private:
    std::vector<ConsonantEntry> entries_;
};

constexpr bool kVoiceless = true;
constexpr bool kVoiced = false;

// Pairs the frication value with the slot that forms the narrowing. In the table below that slot
// also has a target in the same entry.
Extras fricative(double frication, std::uint8_t slot) {
    Extras extras;
    extras.frication = frication;
    extras.constriction_slot = slot;
    return extras;
}
// The release is kept as a symbol, not a pointer, so it does not depend on the order of the
// entries. It has to match the symbol of another entry exactly for a lookup to find it.
Extras released_by(const char* release) {
    Extras extras;
    extras.release = release;
    return extras;
}
// Marks the entry as nasal in addition to its manner; the manner alone does not set the flag.
Extras nasal() {
    Extras extras;
    extras.nasal = true;
    return extras;
}
// Used by the entries made at the glottis, which have no slots and no targets; the kind is what
// tells them apart.
Extras glottal(std::uint8_t kind) {
    Extras extras;
    extras.glottal = kind;
    return extras;
}

std::vector<ConsonantEntry> build_inventory() {
    InventoryBuilder b;
    // Stops.
    b.add("p", "voiceless bilabial stop", "bilabial", kMannerStop, kVoiceless, 0.085, {kLipAp},
          {{kLipAp, -0.25}});
    b.add("b", "voiced bilabial stop", "bilabial", kMannerStop, kVoiced, 0.07, {kLipAp}, {{kLipAp, -0.25}});
    b.add("t", "voiceless alveolar stop", "alveolar", kMannerStop, kVoiceless, 0.075, {kTtX, kTtY},
          {{kTtX, 6.25}, {kTtY, 9.68}});
    // Shares the tip position of "t"; only voicing and the shorter duration differ.
    b.add("d", "voiced alveolar stop", "alveolar", kMannerStop, kVoiced, 0.06, {kTtX, kTtY},
          {{kTtX, 6.25}, {kTtY, 9.68}});
    b.add("ʈ", "voiceless retroflex stop", "retroflex", kMannerStop, kVoiceless, 0.075, {kTtX, kTtY, kTtCurl},
          {{kTtX, 5.45}, {kTtY, 10.05}, {kTtCurl, 0.95}});
    b.add("ɖ", "voiced retroflex stop", "retroflex", kMannerStop, kVoiced, 0.065, {kTtX, kTtY, kTtCurl},
          {{kTtX, 5.45}, {kTtY, 10.05}, {kTtCurl, 0.95}});
    b.add("c", "voiceless palatal stop", "palatal", kMannerStop, kVoiceless, 0.08, {kTbX, kTbY},
          {{kTbX, 3.75}, {kTbY, 8.45}});
    b.add("ɟ", "voiced palatal stop", "palatal", kMannerStop, kVoiced, 0.07, {kTbX, kTbY},
          {{kTbX, 3.75}, {kTbY, 8.45}});
    // Only the body height is a gesture slot. Jaw and body x are context, so the closure is
    // enforced strongly while its place along the palate can shift with the neighbouring vowels.
    b.add("k", "voiceless velar stop", "velar", kMannerStop, kVoiceless, 0.08, {kTbY},
          {{kJaw, 0.7}, {kTbX, 2.3}, {kTbY, 8.35}});
    b.add("g", "voiced velar stop", "velar", kMannerStop, kVoiced, 0.07, {kTbY},
          {{kJaw, 0.7}, {kTbX, 2.3}, {kTbY, 8.35}});
    b.add("q", "voiceless uvular stop", "uvular", kMannerStop, kVoiceless, 0.085, {kTbX, kTbY},
          {{kTbX, 1.55}, {kTbY, 7.6}});
    b.add("ɢ", "voiced uvular stop", "uvular", kMannerStop, kVoiced, 0.075, {kTbX, kTbY},
          {{kTbX, 1.55}, {kTbY, 7.6}});
    // With no slots or targets there is no movement in the mouth, so neighbouring sounds keep
    // control of the tongue and lips.
    b.add("ʔ", "glottal stop", "glottal", kMannerGlottal, kVoiceless, 0.06, {}, {}, glottal(kGlottalStop));
    // Nasals.
    b.add("m", "bilabial nasal", "bilabial", kMannerNasal, kVoiced, 0.075, {kLipAp}, {{kLipAp, -0.25}},
          nasal());
    // Both slots count as lip slots in the gesture code, so this nasal gets the timing of a lip
    // closure, not that of the tongue tip.
    b.add("ɱ", "labiodental nasal", "labiodental", kMannerNasal, kVoiced, 0.075, {kLabiodental, kLipAp},
          {{kLipAp, -0.1}, {kLabiodental, 1}}, nasal());
    // The same tip closure as "t" and "d". The nasal flag and manner set it apart from "d", so a
    // change to one closure probably belongs in all three.
    b.add("n", "alveolar nasal", "alveolar", kMannerNasal, kVoiced, 0.07, {kTtX, kTtY},
          {{kTtX, 6.25}, {kTtY, 9.68}}, nasal());
    b.add("ɳ", "retroflex nasal", "retroflex", kMannerNasal, kVoiced, 0.07, {kTtX, kTtY, kTtCurl},
          {{kTtX, 5.45}, {kTtY, 10.05}, {kTtCurl, 0.95}}, nasal());
    b.add("ɲ", "palatal nasal", "palatal", kMannerNasal, kVoiced, 0.075, {kTbX, kTbY},
          {{kTbX, 3.75}, {kTbY, 8.45}}, nasal());
    b.add("ŋ", "velar nasal", "velar", kMannerNasal, kVoiced, 0.08, {kTbY},
          {{kJaw, 0.7}, {kTbX, 2.3}, {kTbY, 8.35}}, nasal());
    b.add("ɴ", "uvular nasal", "uvular", kMannerNasal, kVoiced, 0.08, {kTbX, kTbY},
          {{kTbX, 1.55}, {kTbY, 7.6}}, nasal());
    // Fricatives.
    b.add("ɸ", "voiceless bilabial fricative", "bilabial", kMannerFricative, kVoiceless, 0.11, {kLipAp},
          {{kLipAp, 0.08}}, fricative(0.12, kLipAp));
    b.add("β", "voiced bilabial fricative", "bilabial", kMannerFricative, kVoiced, 0.09, {kLipAp},
          {{kLipAp, 0.1}}, fricative(0.15, kLipAp));
    b.add("f", "voiceless labiodental fricative", "labiodental", kMannerFricative, kVoiceless, 0.11,
          {kLabiodental, kLipAp}, {{kLipAp, 0.05}, {kLabiodental, 1}}, fricative(0.11, kLipAp));
    b.add("v", "voiced labiodental fricative", "labiodental", kMannerFricative, kVoiced, 0.08,
          {kLabiodental, kLipAp}, {{kLipAp, 0.06}, {kLabiodental, 1}}, fricative(0.13, kLipAp));
    b.add("θ", "voiceless dental fricative", "dental", kMannerFricative, kVoiceless, 0.11, {kTtX, kTtY},
          {{kTtX, 6.85}, {kTtY, 8.5}}, fricative(0.15, kTtY));
    b.add("ð", "voiced dental fricative", "dental", kMannerFricative, kVoiced, 0.07, {kTtX, kTtY},
          {{kTtX, 6.85}, {kTtY, 8.5}}, fricative(0.17, kTtY));
    // The jaw is a gesture slot here, unlike in "k", so its value is held with the strength of the
    // constriction. The tip stays lower than in "t", 9.15 against 9.68, which leaves a gap.
    b.add("s", "voiceless alveolar fricative", "alveolar", kMannerFricative, kVoiceless, 0.12,
          {kTtX, kTtY, kJaw}, {{kJaw, 0.3}, {kTtX, 6.3}, {kTtY, 9.15}}, fricative(0.085, kTtY));
    b.add("z", "voiced alveolar fricative", "alveolar", kMannerFricative, kVoiced, 0.09, {kTtX, kTtY, kJaw},
          {{kJaw, 0.3}, {kTtX, 6.3}, {kTtY, 9.15}}, fricative(0.1, kTtY));
    // Lip protrusion and width belong to the gesture too, so the rounding is held as firmly as the
    // tongue position.
    b.add("ʃ", "voiceless postalveolar fricative", "postalveolar", kMannerFricative, kVoiceless, 0.12,
          {kTtX, kTtY, kJaw, kLipProt, kLipWidth},
          {{kJaw, 0.35}, {kTtX, 5.7}, {kTtY, 9.5}, {kLipProt, 0.75}, {kLipWidth, 0.2}}, fricative(0.2, kTtY));
    b.add("ʒ", "voiced postalveolar fricative", "postalveolar", kMannerFricative, kVoiced, 0.09,
          {kTtX, kTtY, kJaw, kLipProt, kLipWidth},
          {{kJaw, 0.35}, {kTtX, 5.7}, {kTtY, 9.5}, {kLipProt, 0.75}, {kLipWidth, 0.2}},
          fricative(0.22, kTtY));
    b.add("ʂ", "voiceless retroflex fricative", "retroflex", kMannerFricative, kVoiceless, 0.12,
          {kTtX, kTtY, kTtCurl}, {{kTtX, 5.45}, {kTtY, 9.7}, {kTtCurl, 0.9}}, fricative(0.15, kTtY));
    b.add("ʐ", "voiced retroflex fricative", "retroflex", kMannerFricative, kVoiced, 0.09,
          {kTtX, kTtY, kTtCurl}, {{kTtX, 5.45}, {kTtY, 9.7}, {kTtCurl, 0.9}}, fricative(0.17, kTtY));
    b.add("ç", "voiceless palatal fricative", "palatal", kMannerFricative, kVoiceless, 0.12, {kTbX, kTbY},
          {{kTbX, 3.75}, {kTbY, 8.25}}, fricative(0.14, kTbY));
    b.add("ʝ", "voiced palatal fricative", "palatal", kMannerFricative, kVoiced, 0.09, {kTbX, kTbY},
          {{kTbX, 3.75}, {kTbY, 8.25}}, fricative(0.16, kTbY));
    // All slots are dorsal, so the gesture speeds up with only a share of the strength. The body
    // sits below the "k" closure, 7.7 against 8.35.
    b.add("x", "voiceless velar fricative", "velar", kMannerFricative, kVoiceless, 0.12, {kTbY},
          {{kTbX, 2.3}, {kTbY, 7.7}}, fricative(0.18, kTbY));
    b.add("ɣ", "voiced velar fricative", "velar", kMannerFricative, kVoiced, 0.09, {kTbY},
          {{kTbX, 2.3}, {kTbY, 7.7}}, fricative(0.2, kTbY));
    b.add("χ", "voiceless uvular fricative", "uvular", kMannerFricative, kVoiceless, 0.12, {kTbX, kTbY},
          {{kTbX, 1.55}, {kTbY, 7.6}}, fricative(0.2, kTbY));
    b.add("ʁ", "voiced uvular fricative", "uvular", kMannerFricative, kVoiced, 0.09, {kTbX, kTbY},
          {{kTbX, 1.55}, {kTbY, 7.6}}, fricative(0.22, kTbY));
    // Root and body together still count as dorsal. The constriction is tied to the body's x
    // position, not its height as in the other tongue-body fricatives.
    b.add("ħ", "voiceless pharyngeal fricative", "pharyngeal", kMannerFricative, kVoiceless, 0.12,
          {kRoot, kTbX, kTbY}, {{kTbX, 1.3}, {kTbY, 6.2}, {kRoot, -0.95}}, fricative(0.25, kTbX));
    b.add("ʕ", "voiced pharyngeal fricative", "pharyngeal", kMannerFricative, kVoiced, 0.09,
          {kRoot, kTbX, kTbY}, {{kTbX, 1.3}, {kTbY, 6.2}, {kRoot, -0.95}}, fricative(0.3, kTbX));
    b.add("h", "voiceless glottal fricative", "glottal", kMannerGlottal, kVoiceless, 0.09, {}, {},
          glottal(kGlottalH));
    b.add("ɦ", "voiced glottal fricative", "glottal", kMannerGlottal, kVoiced, 0.08, {}, {},
          glottal(kGlottalVoicedH));
    // The tip makes the full contact of "t" while the lateral slot is partly set. No frication
    // value or constriction slot is recorded, so both keep their defaults although the manner is
    // fricative.
    b.add("ɬ", "voiceless lateral fricative", "alveolar", kMannerFricative, kVoiceless, 0.12,
          {kTtX, kTtY, kLateral}, {{kTtX, 6.25}, {kTtY, 9.68}, {kLateral, 0.35}});
    b.add("ɮ", "voiced lateral fricative", "alveolar", kMannerFricative, kVoiced, 0.09,
          {kTtX, kTtY, kLateral}, {{kTtX, 6.25}, {kTtY, 9.68}, {kLateral, 0.45}});
    // Affricates.
    b.add("ts", "voiceless alveolar affricate", "alveolar", kMannerAffricate, kVoiceless, 0.14, {kTtX, kTtY},
          {{kTtX, 6.25}, {kTtY, 9.68}}, released_by("s"));
    // The targets describe the closure only; the hiss comes from the entry named as the release.
    b.add("dz", "voiced alveolar affricate", "alveolar", kMannerAffricate, kVoiced, 0.12, {kTtX, kTtY},
          {{kTtX, 6.25}, {kTtY, 9.68}}, released_by("z"));
    // No jaw target is given, although the release "ʃ" has one. The lip values match those of the
    // release, so the lips need not move when the closure opens.
    b.add("tʃ", "voiceless postalveolar affricate", "postalveolar", kMannerAffricate, kVoiceless, 0.15,
          {kTtX, kTtY, kLipProt, kLipWidth}, {{kTtX, 5.75}, {kTtY, 10}, {kLipProt, 0.75}, {kLipWidth, 0.2}},
          released_by("ʃ"));
    b.add("dʒ", "voiced postalveolar affricate", "postalveolar", kMannerAffricate, kVoiced, 0.13,
          {kTtX, kTtY, kLipProt, kLipWidth}, {{kTtX, 5.75}, {kTtY, 10}, {kLipProt, 0.75}, {kLipWidth, 0.2}},
          released_by("ʒ"));
    // Tip and body are both placed, and the tip slots keep the gesture from counting as dorsal.
    // The protrusion of 0 is deliberate data: it asks for that position, where leaving it out
    // would let neighbours decide.
    b.add(
        "ɕ", "voiceless alveolo-palatal fricative", "alveolo-palatal", kMannerFricative, kVoiceless, 0.12,
        {kTtX, kTtY, kTbX, kTbY, kJaw, kLipProt, kLipWidth},
        {{kJaw, 0.3}, {kTbX, 3.6}, {kTbY, 7.75}, {kTtX, 5.85}, {kTtY, 9.5}, {kLipProt, 0}, {kLipWidth, 0.7}},
        fricative(0.17, kTtY));
    b.add(
        "ʑ", "voiced alveolo-palatal fricative", "alveolo-palatal", kMannerFricative, kVoiced, 0.09,
        {kTtX, kTtY, kTbX, kTbY, kJaw, kLipProt, kLipWidth},
        {{kJaw, 0.3}, {kTbX, 3.6}, {kTbY, 7.75}, {kTtX, 5.85}, {kTtY, 9.5}, {kLipProt, 0}, {kLipWidth, 0.7}},
        fricative(0.19, kTtY));
    // Tip and body are both higher than in "ɕ", 10 against 9.5 and 8.1 against 7.75, so the
    // release only has to lower them.
    b.add("tɕ", "voiceless alveolo-palatal affricate", "alveolo-palatal", kMannerAffricate, kVoiceless, 0.14,
          {kTtX, kTtY, kTbX, kTbY, kLipProt, kLipWidth},
          {{kTbX, 3.6}, {kTbY, 8.1}, {kTtX, 5.85}, {kTtY, 10}, {kLipProt, 0}, {kLipWidth, 0.7}},
          released_by("ɕ"));
    b.add("dʑ", "voiced alveolo-palatal affricate", "alveolo-palatal", kMannerAffricate, kVoiced, 0.12,
          {kTtX, kTtY, kTbX, kTbY, kLipProt, kLipWidth},
          {{kTbX, 3.6}, {kTbY, 8.1}, {kTtX, 5.85}, {kTtY, 10}, {kLipProt, 0}, {kLipWidth, 0.7}},
          released_by("ʑ"));
    b.add("tʂ", "voiceless retroflex affricate", "retroflex", kMannerAffricate, kVoiceless, 0.14,
          {kTtX, kTtY, kTtCurl}, {{kTtX, 5.45}, {kTtY, 10.05}, {kTtCurl, 0.95}}, released_by("ʂ"));
    b.add("dʐ", "voiced retroflex affricate", "retroflex", kMannerAffricate, kVoiced, 0.12,
          {kTtX, kTtY, kTtCurl}, {{kTtX, 5.45}, {kTtY, 10.05}, {kTtCurl, 0.95}}, released_by("ʐ"));
    // The closure uses the lip aperture of "p" alone. The labiodental target appears only in the
    // release entry.
    b.add("pf", "voiceless labiodental affricate", "labiodental", kMannerAffricate, kVoiceless, 0.14,
          {kLipAp}, {{kLipAp, -0.25}}, released_by("f"));
    // Approximants and laterals.
    b.add("w", "labial-velar approximant", "labial-velar", kMannerApproximant, kVoiced, 0.06,
          {kLipAp, kLipProt, kLipWidth, kTbX, kTbY},
          {{kTbX, 2.45}, {kTbY, 7.45}, {kLipAp, 0.28}, {kLipProt, 1}, {kLipWidth, 0.05}});
    b.add("ʋ", "labiodental approximant", "labiodental", kMannerApproximant, kVoiced, 0.06,
          {kLabiodental, kLipAp}, {{kLipAp, 0.25}, {kLabiodental, 0.9}});
    // The body position is not among the gesture slots and so acts as context, while the root is
    // part of the gesture. The tip slots give the whole gesture the full rate.
    b.add("ɹ", "alveolar approximant", "postalveolar", kMannerApproximant, kVoiced, 0.065,
          {kTtX, kTtY, kTtCurl, kLipProt, kLipWidth, kRoot},
          {{kTbX, 2.3},
           {kTbY, 7.1},
           {kTtX, 5.35},
           {kTtY, 9.35},
           {kTtCurl, 0.85},
           {kRoot, -0.6},
           {kLipProt, 0.5},
           {kLipWidth, 0.3}});
    b.add("ɻ", "retroflex approximant", "retroflex", kMannerApproximant, kVoiced, 0.065,
          {kTtX, kTtY, kTtCurl}, {{kTtX, 5.4}, {kTtY, 9.55}, {kTtCurl, 1}});
    // The jaw is context here but a gesture slot in the next entry. This gesture therefore stays
    // dorsal, while the lip and jaw slots of "ɥ" make that one move at the full rate.
    b.add("j", "palatal approximant", "palatal", kMannerApproximant, kVoiced, 0.055, {kTbX, kTbY},
          {{kJaw, 0.25}, {kTbX, 3.8}, {kTbY, 7.95}});
    b.add("ɥ", "labial-palatal approximant", "labial-palatal", kMannerApproximant, kVoiced, 0.055,
          {kTbX, kTbY, kJaw, kLipAp, kLipProt, kLipWidth},
          {{kJaw, 0.25}, {kTbX, 3.8}, {kTbY, 7.95}, {kLipAp, 0.28}, {kLipProt, 1}, {kLipWidth, 0.05}});
    b.add("ɰ", "velar approximant", "velar", kMannerApproximant, kVoiced, 0.06, {kTbX, kTbY},
          {{kTbX, 2.35}, {kTbY, 7.45}});
    // Same tip contact as "t", with the lateral slot at 1. Laterals are not among the manners that
    // get the extra alveolar body support, so the tongue body is left to the neighbouring sounds.
    b.add("l", "alveolar lateral approximant", "alveolar", kMannerLateral, kVoiced, 0.065,
          {kTtX, kTtY, kLateral}, {{kTtX, 6.25}, {kTtY, 9.68}, {kLateral, 1}});
    // Differs from "l" by placing the tongue body as part of the gesture, and by lasting 0.01 s
    // longer.
    b.add("ɫ", "velarised lateral", "alveolar", kMannerLateral, kVoiced, 0.075,
          {kTtX, kTtY, kLateral, kTbX, kTbY},
          {{kTbX, 1.9}, {kTbY, 6.8}, {kTtX, 6.25}, {kTtY, 9.68}, {kLateral, 1}});
    b.add("ɭ", "retroflex lateral", "retroflex", kMannerLateral, kVoiced, 0.065,
          {kTtX, kTtY, kTtCurl, kLateral}, {{kTtX, 5.45}, {kTtY, 10.05}, {kTtCurl, 0.95}, {kLateral, 1}});
    b.add("ʎ", "palatal lateral", "palatal", kMannerLateral, kVoiced, 0.07, {kTbX, kTbY, kLateral},
          {{kTbX, 3.75}, {kTbY, 8.45}, {kLateral, 1}});
    // Taps and trills.
    b.add("ɾ", "alveolar tap", "alveolar", kMannerTap, kVoiced, 0.025, {kTtX, kTtY},
          {{kTtX, 6.25}, {kTtY, 9.68}});
    // The place is retroflex, so the alveolar body support does not apply even though taps are
    // among its manners.
    b.add("ɽ", "retroflex flap", "retroflex", kMannerTap, kVoiced, 0.03, {kTtX, kTtY, kTtCurl},
          {{kTtX, 5.45}, {kTtY, 10.05}, {kTtCurl, 0.95}});
    // The tip target is a little below the closure of "t", 9.45 against 9.68. The gesture code
    // does not treat trills as occlusives, so it uses the short lead and no trim.
    b.add("r", "alveolar trill", "alveolar", kMannerTrill, kVoiced, 0.11, {kTtX, kTtY},
          {{kTtX, 6.25}, {kTtY, 9.45}});
    b.add("ʀ", "uvular trill", "uvular", kMannerTrill, kVoiced, 0.11, {kTbX, kTbY},
          {{kTbX, 1.55}, {kTbY, 7.85}});
    b.add("ʙ", "bilabial trill", "bilabial", kMannerTrill, kVoiced, 0.12, {kLipAp}, {{kLipAp, 0.02}});
    return b.take();
}

} // namespace

// The first call builds the table, which allocates memory; C++ makes that initialisation happen
// once even if threads race for it. Code that must not allocate needs the table built beforehand.
const std::vector<ConsonantEntry>& consonant_inventory() {
    static const std::vector<ConsonantEntry> inventory = build_inventory();
    return inventory;
}

// Copies the symbols in inventory order, so an index here is also the index of the entry.
const std::vector<std::string>& inventory_symbols() {
    static const std::vector<std::string> symbols = [] {
        std::vector<std::string> out;
        for (const auto& entry : consonant_inventory()) {
            out.push_back(entry.symbol);
        }
        return out;
    }();
    return symbols;
}

// A linear search with exact, case-sensitive comparison: "t" does not match "tʃ". The pointer
// stays valid until the static table is destroyed at exit, and an unknown symbol gives null.
const ConsonantEntry* consonant_entry(std::string_view symbol) {
    for (const auto& entry : consonant_inventory()) {
        if (entry.symbol == symbol) {
            return &entry;
        }
    }
    return nullptr;
}

// Returns an independent copy, so changing it leaves the shared table untouched. Copying the slot
// list can allocate, which matters to callers with real-time limits.
std::optional<ConsonantEntry> consonant_for_voice(std::string_view symbol, double femaleness,
                                                  double childness) {
    const ConsonantEntry* entry = consonant_entry(symbol);
    if (entry == nullptr) {
        return std::nullopt;
    }
    ConsonantEntry out = *entry;
    const VoiceWeights weights = voice_weights(femaleness, childness);
    // Femaleness 1 and childness 0 give the weights 0, 1 and 0, so the female targets are used as
    // they are, without rounding from a blend.
    if (auto single = weights.single()) {
        out.targets =
            consonant_override(symbol, entry->targets, kVoiceTypeNames[static_cast<size_t>(*single)]);
        return out;
    }
    // Each voice starts from the same built-in targets. At femaleness 0.5 and childness 0 the
    // child row is still fetched, but its weight of 0 keeps it out of the blend.
    std::array<ArticulatoryTarget, kVoiceTypeCount> targets{};
    for (size_t voice = 0; voice < kVoiceTypeCount; ++voice) {
        targets[voice] = consonant_override(symbol, entry->targets, kVoiceTypeNames[voice]);
    }
    out.targets = blend_targets(targets, weights);
    return out;
}

} // namespace velodrae::phonetics
