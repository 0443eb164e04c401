/*
 * Turns two compact source tables, one for the instrument edition and one for the effect edition,
 * into finished FactoryPreset rows. The first lookup builds both sets into one static table,
 * instrument rows first, and later lookups only read it. A row starts from the parameter defaults,
 * then takes either a short value list or the values read back from a JSON patch text composed
 * here. The edition flag plays no part in the build; it only decides which stretch of the table an
 * index reaches and how many presets are reported.
 */
#include "content/presets/factory_presets.h"

#include "content/json_text.h"
#include "content/patch.h"
#include "content/presets/preset_text_builder.h"
#include "content/presets/edition_flag.h"
#include "engine/param_table.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

using nlohmann::json;

namespace {

constexpr float kThird = 1.0f / 3.0f;
constexpr float kTwoThirds = 2.0f / 3.0f;

// An instrument row: the values that differ from the parameter defaults, as "key value" pairs.
struct InstrumentSource {
    const char* name;
    int rootNote;
    int scaleID;
    // Keys must match param_spec keys exactly: an unknown key is skipped without a message and the
    // parameter keeps its default. A key given twice takes the later value.
    const char* values;
};

// An effect row. Rows with patch keys get a complete text (the shared base, the row's head and
// engine fields, then the keys) whose quantities also give the 71 values; the others list values.
struct EffectSource {
    const char* name;
    int rootNote;
    int scaleID;
    // Copied to the row but not written into the patch text. Glass Bell Bed is the one row that
    // sets it above 0.
    float inputSendLevel;
    // Goes into both the row and the text. The table uses 0, 1 and 2, and for a row with a text, 2
    // also adds stretchHeadsLocked.
    int cloudEngineMode;
    // Reaches the row as a field only; EffectText() does not write it, so code that loads just the
    // text has to take freeze from the row.
    bool freeze;
    // The row gets these floats unchanged, while the text gets them through Decimal(), so the two
    // can differ in the last digits.
    float headPosition[3];
    float headPitch[3];
    float headPan[3];
    // 0 leaves the base text's 4.0 beats in place in the text, yet the row itself still stores 0.
    // Half Bar Wash puts 8 in both.
    float bufferSyncBeats;
    // Bit h stands for head h, counted from 0. A text row gets it expanded into three booleans;
    // the row keeps the raw number.
    int headEnabledMask;
    // Must be non-null when patchKeys is null, because LayValues() reads it without a check.
    const char* values;    // rows without a text
    // Null or not is what selects the row's path, so a row that wants a text with no changes of
    // its own passes "{}" as Eighth Note Echo does, not nullptr. These keys are laid last and win
    // over the head and engine fields above.
    const char* patchKeys; // rows with a text
};

// clang-format off
constexpr InstrumentSource kInstrumentRows[kInstrumentFactoryPresetCount] = {
    {"Sympathetic String", 48, 5,
     "resonatorModel 1 resonatorBrightness 0.45 resonatorDamping 0.7 resonatorPolyphony 4 cloudSize 0.5 "
     "cloudDensity 0.6 reverbMix 0.3 textureMix 0.2"},
    {"Plucked String", 48, 5,
     "resonatorModel 2 resonatorBrightness 0.45 resonatorDamping 0.7 resonatorPolyphony 4 cloudSize 0.5 "
     "cloudDensity 0.6 reverbMix 0.3 textureMix 0.2"},
    {"Harmonic String", 48, 5,
     "resonatorModel 4 resonatorBrightness 0.45 resonatorDamping 0.7 resonatorPolyphony 4 cloudSize 0.5 "
     "cloudDensity 0.6 reverbMix 0.3 textureMix 0.2"},
    {"Nylon", 52, 2,
     "resonatorModel 2 resonatorBrightness 0.4 resonatorPosition 0.42 resonatorPolyphony 4 bloom 0.25 "
     "cloudSize 0.5 cloudDensity 0.6 reverbMix 0.18 textureMix 0.2"},
    {"Sitar Sympathy", 50, 0,
     "resonatorModel 1 resonatorStructure 0.33 resonatorBrightness 0.26 resonatorDamping 0.66 "
     "resonatorPolyphony 4 bloom 0.05 cloudSize 0.5 cloudDensity 0.6 reverbMix 0.3 textureMix 0.2"},
    {"Cathedral Strings", 48, 5,
     "resonatorModel 5 resonatorBrightness 0.35 resonatorDamping 0.7 resonatorPolyphony 4 bloom 0.25 "
     "cloudSize 0.5 cloudDensity 0.6 reverbMix 0.35 reverbSize 0.7 textureMix 0.2"},
    {"Marimba", 55, 1,
     "resonatorModel 0 resonatorStructure 0.32 resonatorBrightness 0.27 resonatorDamping 0.45 "
     "resonatorPosition 0.38 resonatorPolyphony 4 bloom 0.25 cloudSize 0.5 cloudDensity 0.6 reverbMix 0.22 "
     "textureMix 0.2"},
    {"Kalimba", 60, 1,
     "resonatorModel 0 resonatorStructure 0.18 resonatorBrightness 0.42 resonatorDamping 0.35 "
     "resonatorPolyphony 4 bloom 0.25 cloudSize 0.5 cloudDensity 0.4 reverbMix 0.25 textureMix 0.2"},
    {"Modal Bells", 48, 5,
     "resonatorModel 0 resonatorStructure 0.24 resonatorBrightness 0.4 resonatorDamping 0.7 "
     "resonatorPolyphony 4 cloudSize 0.5 cloudDensity 0.6 reverbMix 0.3 textureMix 0.2"},
    {"Night Bells", 52, 20,
     "resonatorModel 0 resonatorStructure 0.77 resonatorBrightness 0.23 resonatorDamping 0.6 "
     "resonatorPosition 0.22 resonatorPolyphony 4 bloom 0.13 cloudSize 0.5 cloudDensity 0.6 reverbMix 0.4 "
     "reverbSize 0.7 textureMix 0.2"},
    {"Velvet Voice", 50, 1,
     "resonatorModel 3 resonatorStructure 0.25 resonatorBrightness 0.3 resonatorDamping 0.6 "
     "resonatorPolyphony 4 bloom 0.25 cloudSize 0.5 cloudDensity 0.6 reverbMix 0.35 textureMix 0.2"},
    {"Chapel Organ", 48, 8,
     "resonatorModel 7 resonatorStructure 0.5 resonatorBrightness 0.32 resonatorDamping 0.7 "
     "resonatorPolyphony 4 bloom 0.25 cloudSize 0.5 cloudDensity 0.6 reverbMix 0.45 reverbSize 0.75 "
     "textureMix 0.2"},
    {"FM Mad", 48, 5,
     "resonatorModel 3 resonatorStructure 0.23 resonatorBrightness 0.48 resonatorDamping 0.64 "
     "resonatorPolyphony 4 bloom 0.73 cloudSize 0.8 cloudDensity 0.78 cloudSpread 0.78 reverbMix 0.48 "
     "textureMix 0.2"},
    {"Choir Veil", 48, 2,
     "resonatorModel 6 resonatorStructure 0.55 resonatorBrightness 0.28 resonatorDamping 0.75 "
     "resonatorPolyphony 4 bloom 0.25 cloudSize 0.65 cloudDensity 0.6 reverbMix 0.5 reverbSize 0.8 "
     "textureMix 0.2"},
    {"Bare Strum", 48, 5,
     "resonatorModel 1 resonatorBrightness 0.48 resonatorDamping 0.55 resonatorPolyphony 4 bloom 0 "
     "cloudSize 0.5 cloudDensity 0.6 reverbMix 0.1"},
    {"Glass Bells", 48, 5,
     "resonatorModel 0 resonatorBrightness 0.45 resonatorDamping 0.65 resonatorPolyphony 4 bloom 0.18 "
     "cloudSize 0.55 cloudDensity 0.5 reverbMix 0.25 textureMix 0.2"},
    {"Chime Halo", 48, 5,
     "resonatorModel 1 resonatorBrightness 0.48 resonatorDamping 0.65 resonatorPolyphony 4 bloom 0.18 "
     "cloudSize 0.55 cloudDensity 0.5 reverbMix 0.25 textureMix 0.2"},
    {"Slow Bloom", 48, 5,
     "resonatorModel 1 resonatorBrightness 0.48 resonatorDamping 0.75 resonatorPolyphony 4 bloom 0.6 "
     "cloudSize 0.65 cloudDensity 0.6 reverbMix 0.35 reverbSize 0.65 textureMix 0.6"},
    {"Cathedral", 48, 5,
     "resonatorModel 1 resonatorBrightness 0.48 resonatorDamping 0.85 resonatorPolyphony 4 bloom 0.85 "
     "cloudSize 0.7 reverbMix 0.5 reverbSize 0.85 textureMix 0.72"},
    {"Runaway Chorus", 48, 5,
     "resonatorModel 1 resonatorBrightness 0.48 resonatorDamping 0.95 resonatorPolyphony 4 bloom 1 "
     "cloudTexture 0.7 cloudSize 0.8 cloudDensity 0.85 cloudSpread 1 reverbMix 0.6 reverbSize 0.9 "
     "textureMix 0.85"},
};

// The shared base of the effect texts: a string resonator behind a loop of the input.
constexpr const char* kEffectBaseText = R"({"bloom":0.0,"bufferLengthSeconds":6.0,"bufferSync":false,
"bufferSyncBeats":4.0,"chordTable":0,"cloudDensity":0.5,"cloudEngineMode":1,"cloudFeedback":0.44400004,
"cloudPitch":0.0,"cloudPosition":0.68,"cloudPositionJitter":0.2,"cloudSeedDeterministic":false,
"cloudSize":0.4,"cloudSpread":0.7,"cloudTapeMode":0,"cloudTexture":0.5,"cloudTone":0.5,"delayFeedback":0.5,
"delayMix":0.0,"delayPingPong":false,"delaySync":false,"delayTime":0.5,"delayTone":0.5,"droneDetune":0.0,
"droneLevel":1.0,"excitationCutoffHz":4872.1797,"excitationKeyTrack":1.0,"excitationMode":-1.0,
"excitationResonance":0.6719846,"exciterAttack":0.002,"exciterDecay":0.1,"exciterDelay":0.0,"exciterMix":0.0,
"exciterMode":6,"exciterRelease":0.01,"exciterSlotAKind":0,"exciterSlotBFriction":0.5,
"exciterSlotBHardness":0.5,"exciterSlotBKind":0,"exciterSpread":0.0,"exciterSustain":1.0,"friction":0.5,
"hasHostTuningState":false,"headEnabled":[true,false,true],"headLoopLength":[-1.0,-1.0,-1.0],
"headPan":[0.0,-0.6,0.6],"headPitch":[0.0,0.0,0.0],"headPosition":[0.125,0.25,0.375],
"headSpeedPercent":[0.0,0.0,0.0],"headSync":[false,false,false],"headSyncBeats":[0.0,0.0,0.0],
"impactHardness":0.5,"internalExciter":true,"motorDepth":0.6,"motorSpeed":0,"parallelMode":2,
"particlesClock":1,"presetVersion":13,"resonatorBrightness":0.8185077,"resonatorChord":0,
"resonatorDamping":0.4,"resonatorLevel":0.8,"resonatorModel":2,"resonatorPolyphony":4,
"resonatorPosition":0.5,"resonatorStructure":0.3,"reverbDamping":0.5,"reverbMix":0.15,
"reverbPredelayMs":0.0,"reverbShimmer":0.0,"reverbSize":0.5,"rootNote":48,"scaleID":5,
"structureEnvelope":0.0,"tempoBpm":120.0,"textureMix":0.85,"tuningBankName":"","tuningCustomSclName":"",
"tuningCustomSclText":"","tuningRefA4":440.0,"voiceWidth":0.6624769})";

// Slot 1 sweeping head 1 across the buffer every four bars.
#define QV_HEAD1_SWEEP(type)                                                                              \
    R"("modSlots":[{"slot":1,"type":)" #type                                                             \
    R"(,"sync":true,"divisionBeats":16.0,"routes":[{"targetRaw":36,"depth":0.54857147}]}])"

// Bit masks for headEnabledMask: 5 is binary 101, heads 1 and 3 on and head 2 off. kHeadsKept is a
// marker rather than a mask, and the table uses it only on rows without a text; in EffectText()
// its set bits would come out as three enabled heads.
constexpr int kHeads1 = 1, kHeads13 = 5, kHeads12 = 3, kHeadsAll = 7, kHeadsKept = -1;

// A row's place here is its preset number in the effect edition, so inserting or reordering rows
// renumbers the presets after that point. Each row needs either a value list or patch keys: a row
// left out at the end would be filled with null pointers, and LayValues() would then read through
// one.
const EffectSource kEffectRows[kEffectFactoryPresetCount] = {
    {"Eighth Note Echo", 48, 5, 0, 1, false, {0.125f, 0.25f, 0.375f}, {0, 0, 0}, {0, -0.6f, 0.6f}, 4, kHeads13,
     nullptr, "{}"},
    {"Sixteenth Ricochet", 48, 5, 0, 1, false, {1, 0.09f, 0.12f}, {0, 0, 0}, {-0.6f, -0.6f, 0.6f}, 4, kHeads13,
     nullptr,
     R"({"resonatorBrightness":0.7,"resonatorDamping":0.35,"cloudFeedback":0.5,"delayMix":0.2,"delaySync":true,
     "delayPingPong":true,"delayTime":0.25,"textureMix":0.8,"reverbMix":0.12,"voiceWidth":0.8})"},
    {"Half Bar Wash", 48, 5, 0, 1, false, {0.5f, 0.6f, 0.7f}, {0, 0, 0}, {0, -0.6f, 0.6f}, 8, kHeads1, nullptr,
     R"({"resonatorModel":1,"resonatorBrightness":0.45,"resonatorDamping":0.7,"cloudFeedback":0.55,
     "cloudSize":0.7,"cloudTone":0.4,"reverbMix":0.35,"reverbSize":0.75,"voiceWidth":0.9})"},
    {"Whole Bar Drift", 48, 5, 0, 1, false, {0.85f, 0.9f, 0.95f}, {0, 0, 0}, {0, -0.6f, 0.6f}, 8, kHeads1, nullptr,
     R"({"resonatorModel":1,"resonatorBrightness":0.4,"resonatorDamping":0.75,"cloudFeedback":0.6,
     "cloudSize":0.85,"cloudTone":0.35,"reverbMix":0.4,"reverbSize":0.85,"textureMix":0.9,"voiceWidth":0.9})"},
    {"Frozen Choir", 48, 5, 0, 0, true, {0.4f, 0.5f, 0.6f}, {12, 7, 12}, {0, -0.6f, 0.6f}, 8, kHeadsAll, nullptr,
     R"({"resonatorModel":6,"resonatorBrightness":0.35,"resonatorDamping":0.8,"bloom":0.3,"cloudDensity":0.75,
     "cloudSize":0.7,"cloudTexture":0.6,"cloudSpread":0.85,"reverbMix":0.45,"reverbSize":0.85,
     "textureMix":0.9,"voiceWidth":0.85})"},
    {"Frozen Drone", 48, 5, 0, 1, true, {0.4f, 0.5f, 0.6f}, {-12, -12, -24}, {0, -0.6f, 0.6f}, 8, kHeadsAll,
     nullptr,
     R"({"resonatorModel":1,"resonatorBrightness":0.3,"resonatorDamping":0.85,"bloom":0.2,"cloudFeedback":0.5,
     "cloudTone":0.3,"reverbMix":0.4,"reverbSize":0.8,"textureMix":0.9,"voiceWidth":0.75})"},
    {"Locked Loop Bloom", 48, 5, 0, 1, true, {0.4f, 0.5f, 0.6f}, {0, 7, 12}, {0, -0.6f, 0.6f}, 0, kHeadsKept,
     "resonatorModel 1 resonatorBrightness 0.48 resonatorDamping 0.65 resonatorPolyphony 4 bloom 0.5 "
     "cloudSize 0.5 cloudDensity 0.5 reverbMix 0.27 reverbSize 0.7 textureMix 0.85",
     nullptr},
    {"Grain Cloud Wash", 48, 5, 0, 0, false, {0, kThird, kTwoThirds}, {0, 0, 0}, {0, -0.6f, 0.6f}, 0, kHeadsAll,
     nullptr,
     R"({"resonatorModel":4,"resonatorBrightness":0.5,"resonatorDamping":0.65,"bloom":0.35,"cloudDensity":0.75,
     "cloudSize":0.7,"cloudSpread":0.85,"cloudTexture":0.55,"reverbMix":0.35,"reverbSize":0.7,
     "textureMix":0.8})"},
    {"Sparse Grain Drift", 48, 5, 0, 0, false, {0.284f, kThird, kTwoThirds}, {12, 0, 0}, {0, -0.6f, 0.6f}, 0,
     kHeadsAll, nullptr,
     R"({"cloudDensity":0.25,"cloudSize":0.6,"cloudTexture":0.4,"reverbMix":0.35,"textureMix":0.75,)"
     QV_HEAD1_SWEEP(1) "}"},
    {"Dense Texture Smear", 48, 5, 0, 0, false, {0, kThird, kTwoThirds}, {0, 0, 0}, {0, -0.6f, 0.6f}, 0, kHeadsAll,
     nullptr,
     R"({"cloudDensity":0.95,"cloudSize":0.9,"cloudTexture":0.7,"cloudSpread":0.8,"cloudFeedback":0.35,
     "reverbMix":0.3,"textureMix":0.9,)" QV_HEAD1_SWEEP(1) "}"},
    {"Metallic Grain Shimmer", 48, 5, 0, 0, false, {0, kThird, kTwoThirds}, {0, 12, 19}, {0, -0.6f, 0.6f}, 0,
     kHeadsAll, nullptr,
     R"({"resonatorModel":0,"resonatorBrightness":0.75,"resonatorDamping":0.6,"cloudTexture":0.8,
     "cloudTone":0.7,"cloudDensity":0.65,"reverbMix":0.35,)" QV_HEAD1_SWEEP(1) "}"},
    {"Dark Grain Haze", 48, 5, 0, 0, false, {0, kThird, kTwoThirds}, {0, 0, 0}, {0, -0.6f, 0.6f}, 0, kHeadsAll,
     nullptr,
     R"({"resonatorBrightness":0.3,"cloudTone":0.2,"cloudDensity":0.7,"cloudSize":0.8,"reverbMix":0.4,
     "reverbDamping":0.7,"textureMix":0.8,)" QV_HEAD1_SWEEP(0) "}"},
    {"Wide Stereo Scatter", 48, 5, 0, 0, false, {0, kThird, kTwoThirds}, {0, 0, 0}, {-1, 0, 1}, 0, kHeadsAll,
     nullptr,
     R"({"cloudSpread":1.0,"cloudDensity":0.6,"textureMix":0.8,"voiceWidth":1.0,)" QV_HEAD1_SWEEP(1) "}"},
    {"Glass Bell Bed", 60, 1, 0.35f, 0, false, {0, kThird, kTwoThirds}, {0, 0, 0}, {0, -0.6f, 0.6f}, 0,
     kHeadsKept,
     "resonatorModel 0 resonatorBrightness 0.55 resonatorDamping 0.45 resonatorPolyphony 4 bloom 0 "
     "cloudTexture 0.4 cloudSize 0.5 cloudDensity 0.35 cloudSpread 0.5 reverbMix 0.24 textureMix 0.55 "
     "cloudTone 0.55",
     nullptr},
    {"Octave Down Wash", 36, 5, 0, 0, false, {0, kThird, kTwoThirds}, {-12, -12, -12}, {0, -0.6f, 0.6f}, 0,
     kHeadsKept,
     "resonatorModel 1 resonatorBrightness 0.4 resonatorDamping 0.7 resonatorPolyphony 4 bloom 0.2 "
     "cloudSize 0.7 cloudDensity 0.6 reverbMix 0.35 reverbSize 0.7 textureMix 0.8 cloudTone 0.4",
     nullptr},
    {"Fifth Up Shimmer", 55, 1, 0, 0, false, {0, kThird, kTwoThirds}, {7, 7, 7}, {0, -0.6f, 0.6f}, 0, kHeadsKept,
     "resonatorModel 0 resonatorBrightness 0.6 resonatorDamping 0.6 resonatorPolyphony 4 bloom 0.15 "
     "cloudTexture 0.65 cloudSize 0.55 cloudDensity 0.6 reverbMix 0.35 reverbSize 0.75 textureMix 0.75 "
     "cloudTone 0.65",
     nullptr},
    {"Octave Stack", 48, 5, 0, 0, false, {0, kThird, kTwoThirds}, {0, 12, -12}, {0, -0.6f, 0.6f}, 0, kHeadsKept,
     "resonatorModel 2 resonatorBrightness 0.5 resonatorDamping 0.6 resonatorPolyphony 4 bloom 0.2 "
     "cloudSize 0.6 cloudDensity 0.65 reverbMix 0.3 textureMix 0.8",
     nullptr},
    {"Minor Second Chorus", 48, 5, 0, 0, false, {0, kThird, kTwoThirds}, {-1, 0, 1}, {0, -0.6f, 0.6f}, 0,
     kHeadsKept,
     "resonatorModel 7 resonatorBrightness 0.4 resonatorDamping 0.7 resonatorPolyphony 4 bloom 0.1 "
     "cloudSize 0.5 cloudDensity 0.7 cloudSpread 0.9 reverbMix 0.3 textureMix 0.7",
     nullptr},
    {"Slow Stretch Pad", 48, 5, 0, 2, false, {0.3f, kThird, kTwoThirds}, {0, 0, 0}, {0, -0.6f, 0.6f}, 0, kHeads1,
     nullptr,
     R"({"resonatorModel":1,"resonatorBrightness":0.45,"resonatorDamping":0.8,"cloudSize":0.9,
     "headSpeedPercent":[25.0,25.0,25.0],"reverbMix":0.4,"reverbSize":0.8})"},
    {"Frozen Stretch Hold", 48, 5, 0, 2, true, {0.5f, kThird, kTwoThirds}, {0, 0, 0}, {0, -0.6f, 0.6f}, 0,
     kHeadsKept,
     "resonatorModel 1 resonatorBrightness 0.45 resonatorDamping 0.85 resonatorPolyphony 4 bloom 0.1 "
     "cloudSize 0.9 cloudDensity 0.5 reverbMix 0.45 reverbSize 0.85 textureMix 0.9",
     nullptr},
    {"Glacier", 48, 5, 0, 2, false, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, {0, -0.6f, 0.6f}, 0, kHeads1, nullptr,
     R"({"resonatorModel":1,"resonatorBrightness":0.4,"resonatorDamping":0.85,"cloudSize":1.0,"cloudTone":0.35,
     "headSpeedPercent":[10.0,10.0,10.0],"reverbMix":0.5,"reverbSize":0.9,"textureMix":0.9})"},
    {"Octave Under Stretch", 48, 5, 0, 2, false, {0.5f, 0.5f, 0.5f}, {0, -12, 0}, {0.3f, -0.3f, 0}, 0, kHeads12,
     nullptr,
     R"({"resonatorModel":1,"resonatorDamping":0.75,"cloudSize":0.8,"headSpeedPercent":[40.0,40.0,40.0],
     "reverbMix":0.35,"reverbSize":0.7})"},
    {"Shimmer Stretch", 48, 5, 0, 2, false, {0.5f, 0.5f, 0.5f}, {0, 12, 19}, {0, -0.6f, 0.6f}, 0, kHeadsAll,
     nullptr,
     R"({"resonatorModel":1,"resonatorBrightness":0.6,"resonatorDamping":0.8,"cloudSize":0.85,"cloudTone":0.65,
     "headSpeedPercent":[50.0,50.0,50.0],"reverbMix":0.45,"reverbSize":0.85,"reverbShimmer":12.0})"},
    {"Reverse Swell", 48, 5, 0, 2, false, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, {0, -0.6f, 0.6f}, 0, kHeads1, nullptr,
     R"({"resonatorModel":1,"resonatorDamping":0.8,"cloudSize":0.8,"headSpeedPercent":[-50.0,-50.0,-50.0],
     "reverbMix":0.4,"reverbSize":0.75,"textureMix":0.9})"},
    {"Polymeter Loops", 48, 5, 0, 1, true, {0.2f, 0.5f, 0.8f}, {0, 0, 0}, {-0.8f, 0, 0.8f}, 0, kHeadsAll, nullptr,
     R"({"resonatorModel":2,"resonatorBrightness":0.6,"cloudFeedback":0.3,
     "headLoopLength":[0.3,0.4,0.5],"reverbMix":0.2,"voiceWidth":0.9})"},
    {"Half-Time Tape", 48, 5, 0, 1, true, {0.5f, 0.5f, 0.5f}, {-12, 0, 0}, {0, -0.6f, 0.6f}, 0, kHeads1, nullptr,
     R"({"resonatorModel":1,"resonatorBrightness":0.4,"resonatorDamping":0.6,"cloudTapeMode":1,
     "cloudTone":0.4,"cloudFeedback":0.35,"reverbMix":0.2})"},
    {"Stutter Hold", 48, 5, 0, 1, true, {0.3f, 0.6f, 0.9f}, {0, 12, 0}, {-0.5f, 0.5f, 0}, 0, kHeads12, nullptr,
     R"({"resonatorModel":1,"resonatorStructure":0.314262,"resonatorBrightness":0.4,"resonatorDamping":0.6,
     "cloudTone":0.55,"headLoopLength":[0.25,0.25,-1.0],"reverbSize":0.8,"voiceWidth":0.767062,
     "modSlots":[{"slot":1,"type":1,"shape":5,"sync":true,"divisionBeats":8.0,
     "routes":[{"targetRaw":36,"depth":0.25}]},{"slot":2,"type":1,"shape":5,"sync":true,"divisionBeats":8.0,
     "routes":[{"targetRaw":42,"depth":0.25}]}]})"},
};

// clang-format on

#undef QV_HEAD1_SWEEP

// Finds a parameter by scanning the specs in order, and returns its index in FactoryPreset::values
// or -1 when no key matches. The key is a slice of a longer list with no terminator of its own,
// which is why its length is passed in.
int ParamIndex(const char* key, std::size_t length) {
    for (int i = 0; i < kFactoryParamCount; ++i) {
        const char* name = param_spec(i)->key;
        // Comparing lengths first makes this a whole-key match; without it, cloudPosition would
        // also match the start of cloudPositionJitter.
        if (std::strlen(name) == length && std::strncmp(name, key, length) == 0) {
            return i;
        }
    }
    return -1;
}

// Must run before values are laid, since both the value lists and the text path overwrite only
// some entries, and running it later would wipe them out.
void SetDefaults(FactoryPreset& row) {
    for (int i = 0; i < kFactoryParamCount; ++i) {
        row.values[i] = float(param_spec(i)->defaultValue);
    }
}

// "key value key value ..." over the defaults.
void LayValues(FactoryPreset& row, const char* list) {
    // Walks the list once with a single cursor. In "bloom 0.25 cloudSize 0.5" the key ends at the
    // first space, strtof skips that space and reads 0.25, and the cursor lands on the space
    // before cloudSize for the next round.
    const char* p = list;
    while (*p != '\0') {
        while (*p == ' ') {
            ++p;
        }
        const char* key = p;
        while (*p != ' ' && *p != '\0') {
            ++p;
        }
        // Looked up before the number is parsed but judged afterwards, so an unknown key still
        // uses up its number and the pairs behind it stay aligned.
        const int index = ParamIndex(key, std::size_t(p - key));
        char* end = nullptr;
        const float value = std::strtof(p, &end);
        // end equal to p means no number followed the key. Spaces at the end of the list also
        // arrive here, as an empty key with no number, and store nothing.
        if (index >= 0 && end != p) {
            row.values[index] = value;
        }
        // With no number to step over, the cursor moves one character, or none at the terminator,
        // so the loop makes progress and cannot run past the end. In "bloom reverbMix 0.3" bloom
        // keeps its default and reverbMix is still read as the next key.
        p = end != p ? end : p + (*p != '\0');
    }
}

// The decimal a row's float was written as, so the text reads 0.09 rather than 0.0900000036; thirds
// stay the template's exact thirds.
double Decimal(float x) {
    // The float third differs from the double one by about 1e-8, well inside the tolerance.
    // Without this step the rounding below would turn it into 0.333333.
    for (const double third : {1.0 / 3.0, 2.0 / 3.0}) {
        if (std::fabs(double(x) - third) < 1e-6) {
            return third;
        }
    }
    // Six decimals are coarse enough to drop float noise and fine enough for the table's values:
    // 0.09f times 1e6 is about 90000.0036, which rounds to 90000 and divides back to 0.09.
    // Negative pans such as -0.6f work the same way.
    return std::round(double(x) * 1e6) / 1e6;
}

// Composes the full patch text of one effect row in layers, where a later layer replaces an
// earlier one: the shared base, the row's engine, tuning and head fields, then its own patch keys.
// It needs a non-null patchKeys, which the caller checks.
std::string EffectText(const EffectSource& source) {
    json text = PresetKeys(kEffectBaseText);
    // The base text has no modSlots key, so an empty list is laid first. Rows with modulation,
    // such as Stutter Hold, bring their own list in the last layer.
    LayPresetKeys(text, json{{"modSlots", json::array()}});
    text["cloudEngineMode"] = source.cloudEngineMode;
    text["rootNote"] = source.rootNote;
    text["scaleID"] = source.scaleID;
    json position = json::array(), pitch = json::array(), pan = json::array(), enabled = json::array();
    for (int h = 0; h < 3; ++h) {
        position.push_back(Decimal(source.headPosition[h]));
        // Pitches skip Decimal() because those in the table are whole numbers, which a float holds
        // exactly. A fractional pitch would show its float digits in the text.
        pitch.push_back(double(source.headPitch[h]));
        pan.push_back(Decimal(source.headPan[h]));
        // For mask 5 the shifts give 1, 0, 1, which becomes [true,false,true]. The order matches
        // the head order of the three arrays built beside it.
        enabled.push_back(((source.headEnabledMask >> h) & 1) != 0);
    }
    text["headPosition"] = position;
    text["headPitch"] = pitch;
    text["headPan"] = pan;
    text["headEnabled"] = enabled;
    // 0 means the row has no sync length of its own, and writing it would replace the base's 4.0
    // with zero beats.
    if (source.bufferSyncBeats > 0.0f) {
        text["bufferSyncBeats"] = double(source.bufferSyncBeats);
    }
    // Laid before the row's keys, so a mode 2 row could still turn it off in patchKeys; none in
    // the table does.
    if (source.cloudEngineMode == 2) {
        text["stretchHeadsLocked"] = true;
    }
    // Has to stay last. Moved above the assignments, a row's keys could no longer override the
    // head, engine or tuning fields.
    LayPresetKeys(text, PresetKeys(source.patchKeys));
    return DumpJsonCompact(text);
}

// Owns the finished rows and the text behind them. Rows hold raw pointers into texts, so a copy of
// the table would point at the original's strings; use it through the reference Table() returns.
struct FactoryTable {
    // Instrument rows first, effect rows straight after; GetFactoryPreset() relies on this split
    // for its offset.
    std::array<FactoryPreset, kInstrumentFactoryPresetCount + kEffectFactoryPresetCount> rows;
    // Indexed by effect row, without the instrument offset. An entry stays empty when its row has
    // only a value list.
    std::array<std::string, kEffectFactoryPresetCount> texts;
    // Returned for an index out of range, so callers get a readable row with default values
    // instead of a null.
    FactoryPreset invalid;

    FactoryTable() {
        for (int i = 0; i < kInstrumentFactoryPresetCount; ++i) {
            FactoryPreset& row = rows[std::size_t(i)];
            row.name = kInstrumentRows[i].name;
            row.rootNote = kInstrumentRows[i].rootNote;
            row.scaleID = kInstrumentRows[i].scaleID;
            // Instrument rows get 0 here and effect rows 1. The head, buffer and engine fields are
            // not assigned in this loop and stay as FactoryPreset starts them.
            row.inputDryLevel = 0.0f;
            SetDefaults(row);
            LayValues(row, kInstrumentRows[i].values);
        }
        for (int i = 0; i < kEffectFactoryPresetCount; ++i) {
            const EffectSource& source = kEffectRows[i];
            FactoryPreset& row = rows[std::size_t(kInstrumentFactoryPresetCount + i)];
            row.name = source.name;
            row.rootNote = source.rootNote;
            row.scaleID = source.scaleID;
            row.inputDryLevel = 1.0f;
            row.inputSendLevel = source.inputSendLevel;
            row.inputCloudLevel = 1.0f;
            // The same for each effect row, and equal to exciterMode in the base text; change both
            // together or rows with and without a text will disagree.
            row.exciterMode = 6;
            row.cloudEngineMode = source.cloudEngineMode;
            row.freeze = source.freeze;
            for (int h = 0; h < 3; ++h) {
                row.headPosition[h] = source.headPosition[h];
                row.headPitch[h] = source.headPitch[h];
                row.headPan[h] = source.headPan[h];
            }
            // Stored as given, including 0 for the beats and -1 for the mask on the next line, so
            // a reader of the row has to handle those markers itself.
            row.bufferSyncBeats = source.bufferSyncBeats;
            row.headEnabledMask = source.headEnabledMask;
            SetDefaults(row);
            // Rows without patch keys are finished after their list is laid and leave patchJson
            // unassigned, which is how they differ from rows with a text.
            if (source.patchKeys == nullptr) {
                LayValues(row, source.values);
                continue;
            }
            texts[std::size_t(i)] = EffectText(source);
            // Taken only after the string is in its final place in texts. Assigning to that entry
            // again could free the buffer and leave the row with a dangling pointer.
            row.patchJson = texts[std::size_t(i)].c_str();
            // The values are read back from a patch loaded with the text rather than listed a
            // second time, so the two descriptions of a row come from one source. A new Patch for
            // each row keeps settings of the previous one from leaking in.
            Patch patch;
            patch.LoadJsonText(texts[std::size_t(i)]);
            for (int p = 0; p < kFactoryParamCount; ++p) {
                const double value = patch.GetParamNormalized(p);
                // A parameter with no finite value keeps the default set above, so NaN or infinity
                // never enters the row from here.
                if (std::isfinite(value)) {
                    row.values[p] = float(value);
                }
            }
        }
        invalid.name = "(invalid factory preset)";
        SetDefaults(invalid);
    }
};

const FactoryTable& Table() {
    // Built on the first call, and C++ makes other threads wait until construction ends. That call
    // pays for composing and loading the effect texts; afterwards the table is const and can be
    // read without a lock.
    static const FactoryTable table;
    return table;
}

} // namespace

// Gives the range GetFactoryPreset() accepts, 0 to this count minus 1. It does not build the
// table, but it follows the edition flag, so the flag has to be set before a caller stores the
// count.
int FactoryPresetCount() {
    return IsEffectEdition() ? kEffectFactoryPresetCount : kInstrumentFactoryPresetCount;
}

const FactoryPreset& GetFactoryPreset(int index) {
    // Read once, so the limit checked and the offset added below belong to the same edition even
    // if the flag changes meanwhile.
    const bool effect = IsEffectEdition();
    const int count = effect ? kEffectFactoryPresetCount : kInstrumentFactoryPresetCount;
    const FactoryTable& table = Table();
    // Checked against the current edition's count, not the table size. An index past the last
    // instrument preset therefore gives the invalid row instead of running on into the effect
    // rows.
    if (index < 0 || index >= count) {
        return table.invalid;
    }
    // In the effect edition index 0 is shifted past the instrument rows and lands on Eighth Note
    // Echo; in the instrument edition it is Sympathetic String. The reference stays valid for the
    // life of the static table.
    return table.rows[std::size_t((effect ? kInstrumentFactoryPresetCount : 0) + index)];
}
