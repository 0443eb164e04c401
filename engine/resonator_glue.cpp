// Engine functions that derive the resonator parts' settings from the engine's own settings.

#include "engine/engine.h"
#include "engine/engine_api.h"
#include "engine/sources/sympathetic_notes.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr int kFirstSynthModel = 6;
constexpr int kQuantizedModel = 4;
constexpr int kSympatheticModel = 1;
constexpr float kDroneDamping = 0.9f;
constexpr int kPoly4ParallelMode = 3;
constexpr double kCloudMaxSeconds = 16.0; // the longest tape of every tape mode

// The low half of the word holds the bits of a float and the high half the automatic flag, so one
// 64-bit read delivers both; 0x3F800000 reads as 1.0, not automatic.
float WordValue(std::uint64_t word) {
    return std::bit_cast<float>(std::uint32_t(word & 0xFFFFFFFFull));
}
bool WordAutomatic(std::uint64_t word) {
    return (word >> 32) != 0;
}

} // namespace

// The dip scales the base instead of replacing it: a dip of 0.25 on a base of 0.8 sends 0.6 to
// both parts.
void Engine::ApplyBrightness() {
    const float brightness = (1.0f - motor.BrightnessDip()) * resonator.brightnessBase;
    resA.SetBrightness(brightness);
    resB.SetBrightness(brightness);
}

// Routes the two knobs to the setters that fit the kind; kinds outside 3..9 leave the slot's
// values as they were.
void Engine::ApplySlotSettings(ResonatorPart& part, int slot, int kind, float friction, float hardness) {
    if (kind == 3) {
        part.SetSlotAmount(slot, friction);
        // Hardness up to 0.5 keeps the parameter at 1.0, then it falls in a line: 0.75 gives 0.625
        // and 1.0 gives 0.25.
        part.SetSlotParameter(slot, hardness <= 0.5f ? 1.0f : 1.0f - (hardness - 0.5f) * 1.5f);
    } else if (kind == 4) {
        part.SetSlotAltAmount(slot, friction);
        part.SetSlotAltParameter(slot, hardness);
    } else if (kind >= 5 && kind <= 9) {
        part.SetSlotAmount(slot, friction);
        part.SetSlotParameter(slot, hardness);
    }
}

// Turns the exciter mode into one of three routes for RES A: an external kind (modes 7 to 9), a
// kind in slot A, or the part's internal exciter (modes up to 5). Synth models take no slot kind,
// and their modes above 6 fold to 0.
void Engine::ApplyExciterChain() {
    int m = exciter.mode;
    const bool synth = resonator.model >= kFirstSynthModel;
    bool external = false;
    int c = 0;
    if (!synth && m >= 7 && m <= 9) {
        static constexpr int kExternalKinds[3] = {3, 4, 10};
        c = kExternalKinds[m - 7];
        external = true;
    } else {
        if (m > 6 && synth) {
            m = 0;
        }
        c = !synth && m < 7 ? exciter.slotAKind : 0;
    }
    resA.SetSlotKind(-1, 0, c); // slot A of every voice

    int partMode = 0;
    bool internal = false;
    bool slotDriven = false;
    if (external) {
        partMode = m;
    } else if (c != 0 && m <= 6) {
        // The slot makes the excitation here, so the part's own mode stays 0 and its internal
        // exciter stays off.
        slotDriven = true;
    } else if (m <= 5) {
        partMode = m;
        internal = true;
    }
    resA.SetExciterMode(partMode);
    resA.SetInternalExciter(internal);

    int e = exciter.slotBKind;
    // Slot B needs a filled slot A and a different kind; the same kind in both leaves B empty.
    if (c == 0 || e == c) {
        e = 0;
    }
    resA.SetSlotBKind(e);

    // Uses the folded mode, so a synth model in mode 8 counts as silent. This mutes the part-level
    // knobs; the slots still get the real values below.
    const bool silent = m == 0 || external || slotDriven;
    const float friction = silent ? 0.0f : exciter.friction;
    const float hardness = silent ? 0.0f : exciter.impactHardness;
    resA.SetFriction(friction);
    resA.SetExciterFriction(friction);
    resA.SetHardness(hardness);
    resA.SetExciterHardness(hardness);

    ApplySlotSettings(resA, 0, c, exciter.friction, exciter.impactHardness);
    ApplySlotSettings(resA, 1, e, exciter.slotBFriction, exciter.slotBHardness);
    resA.SetStrikeDepth(std::clamp(exciter.structureEnvelope, 0.0f, 1.0f));
}

void Engine::ApplyExciterEnvelope() {
    for (ResonatorPart* part : {&resA, &resB}) {
        part->SetExciterEnvelope(exciter.attackSeconds, exciter.decaySeconds, exciter.sustain,
                                 exciter.releaseSeconds);
    }
}

// In parallel mode 3, RES B is pinned to the sympathetic model with a fixed damping target;
// otherwise both follow the main resonator. SetModel runs only when the model differs from the one
// last sent.
void Engine::ApplyDroneModel() {
    const int model = drone.parallelMode == kPoly4ParallelMode ? kSympatheticModel : resonator.model;
    if (model != drone.resBModel) {
        drone.resBModel = model;
        resB.SetModel(model);
    }
    drone.dampingTarget = drone.parallelMode == kPoly4ParallelMode ? kDroneDamping : resonator.damping;
}

void Engine::ApplyChordSettings() {
    const int table = resonator.model == kQuantizedModel ? resonator.chordTable : 0;
    resA.SetChordTable(table);
    resB.SetChordTable(table);
    const int n = chord_count(table, resonator.polyphony);
    int chord = resonator.chord;
    if (resonator.model == kQuantizedModel) {
        // The structure knob walks through the chords of the quantized model.
        const int k = n < 2 ? 0 : n - 1;
        // A non-finite structure counts as 0, which keeps NaN out of lround.
        const float s =
            std::isfinite(resonator.structure) ? std::clamp(resonator.structure, 0.0f, 1.0f) : 0.0f;
        // With 11 chords, k is 10, and a structure of 0.33 gives 3.3 and so chord 3.
        chord = std::clamp(int(std::lround(s * float(k))), 0, k);
    }
    resA.SetChord(chord);
    resB.SetChord(chord);
}

void Engine::ApplyPartSettings() {
    ApplyExciterChain();
    ApplyExciterEnvelope();
    resB.SetExciterMode(drone.strumKind);
    engine_set_delay_time_change(this, delaySettings.timeChangeMode);
    // Until the engine is prepared, models, polyphony and chords are left alone, so this has to
    // run again afterwards to apply them.
    if (prepared) {
        resA.SetModel(resonator.model);
        const int p = std::clamp(resonator.polyphony, 1, 4);
        resA.SetPolyphony(p);
        resB.SetPolyphony(p);
        // Stored before ApplyChordSettings, which passes this count to chord_count.
        resonator.polyphony = p >= 4 ? 4 : (p == 2 ? 2 : 1);
        ApplyChordSettings();
        // No model is numbered -1, so ApplyDroneModel sees a change and sends the model to RES B
        // again.
        drone.resBModel = -1;
        ApplyDroneModel();
        resB.SetDroneDetune(drone.detune);
    }
}

// Audio thread (modulation): only RES A hears the value; the stored setting belongs to the UI thread's
// setter, as with the modulated resonance.
void Engine::ApplyExcitationCutoff(float hz) {
    // A negative value stands for automatic and is passed on as exactly -1; others are held to
    // 20..21000 Hz, so 5 becomes 20.
    resA.SetExcitationCutoffHz(hz < 0.0f ? -1.0f : std::clamp(hz, 20.0f, 21000.0f));
}

void Engine::ApplyExcitationCutoffWord(std::uint64_t word) {
    if (WordAutomatic(word)) {
        ApplyExcitationCutoff(-1.0f);
    } else {
        const float v = WordValue(word);
        // Exponential map, so equal knob moves multiply the frequency equally: 0 gives 20 Hz, 0.5
        // about 648 Hz and 1 gives 21000 Hz.
        ApplyExcitationCutoff(20.0f * std::pow(1050.0f, std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f));
    }
}

void Engine::RetuneDronePart() {
    const int mode = drone.parallelMode;
    if (mode != 2 && mode != 3) {
        return;
    }
    const PitchList::View notes = droneNotes.Snapshot();
    float note = resA.Note();
    if (notes.count > 0) {
        // Mode 2 takes the middle entry, index 2 of 4 notes, and mode 3 the first. With an empty
        // list, RES B follows the note of RES A.
        note = notes.data[mode == 2 ? notes.count / 2 : 0];
    }
    resB.SetNote(note);
}

// Sync without a positive tempo falls back to the length in seconds. Four beats at 120 BPM last 2
// s, or 96000 samples at 48 kHz.
void Engine::UpdateCloudTargetLength() {
    CloudSettings& c = cloudSettings;
    const double seconds = c.syncEnabled && c.tempoBpm > 0.0f
                               ? double(c.loopBeats) * 60.0 / double(c.tempoBpm)
                               : double(c.loopSeconds);
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const double capacity = kCloudMaxSeconds * rate;
    // The upper limit keeps the length within the tape and the cast within int.
    c.targetLengthSamples = int(std::min(std::max(2048.0, seconds * rate), capacity));
}

// Fills the unused record and then switches the index with release order, so a reader that
// acquires the index finds a complete record. It copies targetLengthSamples, so
// UpdateCloudTargetLength has to run first when the loop length changes.
void Engine::PublishCloudModes() {
    CloudSettings& c = cloudSettings;
    const int inactive = 1 - c.activeModeRecord.load(std::memory_order_relaxed);
    c.modeRecords[std::size_t(inactive)] = {c.tapeMode, c.targetLengthSamples, c.engineMode};
    c.activeModeRecord.store(inactive, std::memory_order_release);
}
