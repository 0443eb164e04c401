/*
 * Keeps the default patch and the default modulation slot as JSON text and hands them out as
 * parsed documents. Each accessor parses its text on its first call and returns the same constant
 * object from then on, so a caller that wants to edit the defaults has to copy the document first.
 */
#include "content/default_patch_json.h"

#include <nlohmann/json.hpp>

// Integers are written without a decimal point and numbers with one: the template's JSON kinds are
// what normalising keeps.
const char* const DefaultPatchJson = R"({
"resonatorModel": 2, "resonatorStructure": 0.3, "resonatorBrightness": 0.5, "resonatorDamping": 0.5,
"resonatorPosition": 0.5, "resonatorPolyphony": 2, "resonatorChord": 0, "chordTable": 0,
"resonatorLevel": 0.8, "excitationCutoffHz": -1.0, "excitationResonance": -1.0,
"excitationMode": -1.0, "excitationKeyTrack": 1.0,
"inputSendLevel": 0.5, "inputDryLevel": 1.0, "inputCloudLevel": 1.0,
"internalExciter": true, "exciterMode": 0, "friction": 0.5, "impactHardness": 0.5,
"structureEnvelope": 0.0, "exciterDelay": 0.0, "exciterAttack": 0.002, "exciterDecay": 0.1,
"exciterSustain": 1.0, "exciterRelease": 0.01, "exciterSpread": 0.0, "exciterSlotAKind": 0,
"exciterSlotBKind": 0, "exciterMix": 0.0, "exciterSlotBFriction": 0.5, "exciterSlotBHardness": 0.5,
"bloom": 0.46, "parallelMode": 1, "droneLevel": 1.0, "droneDetune": 0.0, "voiceWidth": 1.0,
"textureMix": 0.0, "motorSpeed": 0, "motorRateHz": null, "motorDepth": 0.6,
"cloudPosition": 0.0, "cloudSize": 0.85, "cloudPitch": 0.0, "cloudDensity": 0.7, "cloudTexture": 0.5,
"cloudSpread": 0.7, "cloudFeedback": 0.0, "cloudTone": 0.5, "cloudSeedDeterministic": true,
"cloudPositionJitter": 0.2, "cloudTapeMode": 0, "cloudEngineMode": 0, "particlesClock": 0,
"tempoBpm": 120.0, "bufferSync": false, "bufferLengthSeconds": 6.0, "bufferSyncBeats": 4.0,
"headEnabled": [true, true, true], "headSpeedPercent": [0.0, 0.0, 0.0], "headPitch": [0.0, 0.0, 0.0],
"headPosition": [0.0, 0.3333333333333333, 0.6666666666666666], "headPan": [0.0, -0.6, 0.6],
"headSync": [false, false, false], "headSyncBeats": [0.0, 0.0, 0.0],
"headLoopLength": [-1.0, -1.0, -1.0], "stretchHeadsLocked": true,
"reverbMix": 0.0, "reverbSize": 0.5, "reverbDamping": 0.5, "reverbShimmer": 0.0,
"reverbPredelayMs": 0.0, "delayMix": 0.0, "delayFeedback": 0.5, "delayTime": 0.5, "delaySync": false,
"delayPingPong": false, "delayTone": 0.5,
"rootNote": 48, "scaleID": 5, "hasHostTuningState": false, "tuningBankName": "",
"tuningCustomSclName": "", "tuningCustomSclText": "", "tuningRefA4": 440.0,
"customScaleIntervals": null,
"vocalSynth": false, "vocalToResonator": 0.0, "vocalDirect": 1.0, "vocalTension": 0.5,
"vocalVibrato": 0.3, "vocalBody": 0.0, "vocalGlide": 0.06, "vocalDynamics": 0.5, "vocalVocalize": 0.0,
"modSlots": [], "presetVersion": 13
})";

// Kept apart from the patch because modSlots starts as an empty array there, which leaves no slot
// to take defaults from. The number kinds matter here too: euHits 4 parses as an integer and
// divisionBeats 1.0 as a floating-point number.
const char* const DefaultModSlotJson = R"({"type": 0, "shape": 0, "sync": true, "rateHz": 1.0,
"divisionBeats": 1.0, "bipolar": true, "euHits": 4, "euSteps": 8, "euRotation": 0, "euMorph": 0.0,
"routes": []})";

// The reference stays valid until static objects are destroyed at exit. A syntax error in the text
// shows up at run time, as an exception from the first call, not when compiling.
const nlohmann::json& DefaultPatchDocument() {
    // The language runs this initialiser once even if several threads arrive together; if parsing
    // throws, the next call tries again.
    static const nlohmann::json document = nlohmann::json::parse(DefaultPatchJson);
    return document;
}

// Parsed independently of the patch document, so calling one accessor does not require or trigger
// the other.
const nlohmann::json& DefaultModSlotDocument() {
    static const nlohmann::json document = nlohmann::json::parse(DefaultModSlotJson);
    return document;
}
