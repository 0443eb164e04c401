/*
 * Produces the preset browser's rows by laying JSON key sets over one another. Most rows take the
 * same path: key texts become objects, a later layer goes over the earlier ones, and AddPresetRow
 * passes the result through a Patch to get the final text, heat and subtitle. The curated table is
 * built once and shared as C strings through CuratedPresets, while BuildGeneratedPresetRows
 * assembles a new list on each call. Order matters twice: in the layers, where the specific keys
 * come last, and in the row list, where the starter copies can be inserted only after the presets
 * they copy exist.
 */
#include "content/presets/curated_presets.h"

#include "content/json_text.h"
#include "content/patch.h"
#include "content/presets/preset_text_builder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <string>

using nlohmann::json;

namespace {

// Bottom layer of the baseline rows and of the curated rows made by AddCuratedRow. Rows whose own
// keys name no resonator model, such as "Chime Halo", get model 1 from here. The table presets do
// not use it; they start from CuratedTextBase.
const char* const kRowBase =
    R"({"resonatorModel":1,"cloudSize":0.5,"cloudDensity":0.6,"cloudSeedDeterministic":false})";
// Second layer for every defaultsSet other than 2. It sets parallelMode to 2, without which the
// drone level would not count towards a row's heat.
const char* const kCommonDefaults = R"({"resonatorPolyphony":4,"resonatorBrightness":0.4,"parallelMode":2,
"droneLevel":0.35,"bloom":0.25,"textureMix":0.2,"reverbMix":0.3})";
// Goes on top of kCommonDefaults when defaultsSet is 1: brightness rises from 0.4 to 0.45, bloom
// from 0.25 to 0.46 and drone from 0.35 to 0.7, while the other common values stay.
const char* const kStringDefaults =
    R"({"resonatorDamping":0.7,"resonatorBrightness":0.45,"bloom":0.46,"droneLevel":0.7})";
// Used alone when defaultsSet is 2. It brings no bloom, drone or reverb, so the presets using it
// spell those out in their own keys.
const char* const kPlainDefaults = R"({"resonatorPolyphony":4,"resonatorBrightness":0.48})";

// The pointers refer to string literals, so they stay valid for the whole run and rows may pass
// them on without copying.
struct CuratedSource {
    const char* group;
    const char* name;
    const char* description;
    const char* keys; // over the default template's keys
};

// Heat = 0.4 bloom + 0.35 feedback + 0.25 drone: bloom, drone and feedback of each text are chosen
// for the sound and so that the heat lands where the browser's chaos scale places the preset.
const CuratedSource kCuratedSources[kCuratedPresetCount] = {
    {"Slow Time", "Stretch Goals", "Sympathetic strings slowed into a wide, bright chord",
     R"({"cloudDensity":0.46933335,"cloudEngineMode":2,"cloudFeedback":0.148,"cloudPosition":0.16266668,
     "cloudSize":0.90933335,"headLoopLength":[1.0,0.43733332,0.62399995],"headPitch":[0.0,12.0,19.0],
     "headPosition":[0.33333334,0.6666667,0.33333334],"headSpeedPercent":[50.0,50.0,50.0],
     "headSyncBeats":[32.0,32.0,-32.0],"motorSpeed":2,"particlesClock":1,"resonatorModel":1,"reverbMix":0.3,
     "stretchHeadsLocked":false,"tempoBpm":103.0,"textureMix":0.65})"},
    {"Slow Time", "Stretch Chorus", "A chorused string machine pulled long in a big room",
     R"({"resonatorModel":7,"cloudEngineMode":2,"parallelMode":2,"bloom":0.38,"droneLevel":0.8,
     "cloudFeedback":0.1806,"cloudSize":0.85,"headSpeedPercent":[35.0,35.0,35.0],"headPitch":[0.0,12.0,0.0],
     "resonatorDamping":0.7,"reverbMix":0.45,"reverbSize":0.85,"textureMix":0.7,"tempoBpm":96.0})"},
    {"Slow Time", "Distortion Stretch", "Gritty tape strings smeared across three octaves",
     R"({"resonatorModel":1,"cloudEngineMode":2,"parallelMode":3,"rootNote":60,"scaleID":0,"bloom":0.1,
     "droneLevel":0.2,"cloudFeedback":0.078,"stretchHeadsLocked":false,"cloudTapeMode":3,
     "headPitch":[-12.0,0.0,12.0],"headSpeedPercent":[30.0,30.0,30.0],"resonatorBrightness":0.7,
     "reverbMix":0.2,"textureMix":0.75,"tempoBpm":110.0})"},
    {"Slow Time", "Stretch and Scrape", "Scraped strings folded back into a slow, heavy bloom",
     R"({"resonatorModel":2,"cloudEngineMode":2,"parallelMode":2,"rootNote":65,"scaleID":2,"bloom":0.6,
     "droneLevel":0.8,"cloudFeedback":0.412571,"exciterMode":4,"friction":0.8,
     "headSpeedPercent":[20.0,20.0,20.0],"reverbMix":0.4,"reverbSize":0.8,"textureMix":0.8,"tempoBpm":92.0})"},
    {"Slow Time", "Shimmer Saw", "Worn strings with echoes and a big, lush tail",
     R"({"resonatorModel":1,"cloudEngineMode":2,"parallelMode":3,"rootNote":43,"scaleID":5,"bloom":0.3,
     "droneLevel":0.5,"cloudFeedback":0.195429,"stretchHeadsLocked":false,"cloudTapeMode":3,
     "headPitch":[0.0,12.0,19.0],"delayMix":0.25,"delaySync":true,"reverbMix":0.55,"reverbSize":0.9,
     "reverbShimmer":12.0,"textureMix":0.7,"tempoBpm":100.0})"},
    {"Slow Time", "Lofi Octave Down", "Tape-worn bells an octave down, softly repeating",
     R"({"resonatorModel":0,"cloudEngineMode":2,"parallelMode":3,"rootNote":60,"scaleID":2,"bloom":0.4,
     "droneLevel":0.75,"cloudFeedback":0.290571,"cloudTapeMode":3,"bufferLengthSeconds":1.8079122,
     "exciterSlotAKind":10,"headPitch":[-12.0,-12.0,0.0],"delayMix":0.2,"delayFeedback":0.45,
     "cloudTone":0.35,"textureMix":0.75,"tempoBpm":94.0})"},
    {"Choirs & Ensembles", "Ensemble Chorus Pad", "String-machine pad spread an octave up and down",
     R"({"resonatorModel":10,"cloudEngineMode":2,"parallelMode":3,"rootNote":48,"scaleID":8,"bloom":0.35,
     "droneLevel":0.6,"cloudFeedback":0.206,"headPitch":[0.0,12.0,-12.0],"reverbMix":0.4,"reverbSize":0.75,
     "textureMix":0.7,"tempoBpm":100.0,"modSlots":[{"slot":1,"type":1,"sync":true,"divisionBeats":8.0}]})"},
    {"Choirs & Ensembles", "Ensemble Down an Octave", "A low string-machine ensemble in slow motion",
     R"({"resonatorModel":10,"cloudEngineMode":2,"parallelMode":1,"rootNote":48,"scaleID":8,"bloom":0.3,
     "droneLevel":0.6,"cloudFeedback":0.154571,"headPitch":[-12.0,-12.0,0.0],
     "headSpeedPercent":[40.0,40.0,40.0],"reverbMix":0.35,"textureMix":0.65,"tempoBpm":96.0,
     "modSlots":[{"slot":1,"type":1,"sync":true,"divisionBeats":8.0}]})"},
    {"Choirs & Ensembles", "Ensemble Tremolo", "A shimmering string-machine ensemble with gentle tremolo",
     R"({"resonatorModel":10,"cloudEngineMode":0,"parallelMode":3,"rootNote":45,"scaleID":1,"bloom":0.35,
     "droneLevel":0.6,"cloudFeedback":0.187143,"cloudDensity":0.8,"cloudSize":0.35,"reverbMix":0.35,
     "textureMix":0.6,"tempoBpm":120.0})"},
    {"Choirs & Ensembles", "Organ Field", "Organ-like chords looping under a soft room",
     R"({"resonatorModel":10,"cloudEngineMode":1,"parallelMode":3,"rootNote":45,"scaleID":1,"bloom":0.35,
     "droneLevel":0.6,"cloudFeedback":0.187143,"headPitch":[0.0,12.0,0.0],"reverbMix":0.3,"reverbSize":0.6,
     "textureMix":0.7,"tempoBpm":108.0})"},
    {"Choirs & Ensembles", "Frozen Choir", "A bright string choir held in fifths and octaves",
     R"({"resonatorModel":5,"cloudEngineMode":0,"parallelMode":2,"bloom":0.38,"droneLevel":0.8,
     "cloudFeedback":0.1806,"headPitch":[12.0,7.0,12.0],"cloudDensity":0.8,"cloudSize":0.75,
     "resonatorBrightness":0.6,"reverbMix":0.45,"reverbSize":0.85,"textureMix":0.85,"tempoBpm":100.0})"},
    {"Choirs & Ensembles", "Haunted Home", "Formant voices on old tape, octaves apart",
     R"({"resonatorModel":6,"cloudEngineMode":0,"parallelMode":2,"rootNote":55,"scaleID":7,"bloom":0.45,
     "droneLevel":0.7,"cloudFeedback":0.288,"cloudTapeMode":3,"exciterSlotAKind":6,
     "headPitch":[-12.0,0.0,12.0],"cloudTone":0.35,"reverbMix":0.45,"textureMix":0.75,"tempoBpm":90.0,
     "modSlots":[{"slot":1,"type":1,"sync":true,"divisionBeats":8.0}]})"},
    {"Loops & Echoes", "Looping Strings", "Plucked strings in overlapping octave loops",
     R"({"resonatorModel":2,"cloudEngineMode":1,"parallelMode":2,"rootNote":55,"scaleID":1,"bloom":0.3,
     "droneLevel":0.6,"cloudFeedback":0.185714,"exciterMode":2,"headPitch":[0.0,12.0,-12.0],
     "headLoopLength":[0.5,0.25,1.0],"reverbMix":0.3,"textureMix":0.75,"tempoBpm":112.0})"},
    {"Loops & Echoes", "Auto-wah Minor Delay", "Minor-key bells looping with a moving, vocal edge",
     R"({"resonatorModel":0,"cloudEngineMode":1,"parallelMode":1,"rootNote":57,"scaleID":3,"bloom":0.4,
     "droneLevel":0.8,"cloudFeedback":0.191714,"exciterSlotAKind":5,"excitationResonance":0.7,
     "delayMix":0.3,"delaySync":true,"delayFeedback":0.55,"reverbMix":0.25,"textureMix":0.7,"tempoBpm":118.0,
     "modSlots":[{"slot":1,"type":1,"sync":true,"divisionBeats":16.0,"routes":[{"targetRaw":16,"depth":0.25}]}]})"},
    {"Loops & Echoes", "FM Train", "Rhythmic FM tones rolling forward in loops",
     R"({"resonatorModel":3,"cloudEngineMode":1,"parallelMode":2,"rootNote":41,"scaleID":2,"bloom":0.5,
     "droneLevel":0.7,"cloudFeedback":0.306571,"delayMix":0.2,"delaySync":true,"reverbMix":0.25,
     "textureMix":0.8,"tempoBpm":124.0})"},
    {"Loops & Echoes", "Exploring", "Mallet-struck strings echoing in fifths and fourths",
     R"({"resonatorModel":1,"cloudEngineMode":1,"parallelMode":1,"rootNote":48,"scaleID":0,"bloom":0.45,
     "droneLevel":0.9,"cloudFeedback":0.251429,"exciterMode":1,"exciterSlotAKind":6,
     "headPitch":[0.0,7.0,5.0],"reverbMix":0.35,"textureMix":0.7,"tempoBpm":104.0,
     "modSlots":[{"slot":1,"type":1,"shape":5,"sync":true,"divisionBeats":2.0,
     "routes":[{"targetRaw":16,"depth":0.17285715}]},{"slot":2,"type":1,"shape":0,"sync":true,
     "divisionBeats":8.0,"routes":[{"targetRaw":20,"depth":0.25}]},{"slot":3,"type":1,"shape":5,"sync":true,
     "divisionBeats":1.0,"routes":[{"targetRaw":29,"depth":0.25}]}]})"},
    {"Grain Gardens", "Dorian Grey Gardens", "Granular strings in Dorian with a long, lush tail",
     R"({"resonatorModel":2,"cloudEngineMode":0,"parallelMode":2,"rootNote":45,"scaleID":5,"bloom":0.46,
     "droneLevel":0.7,"cloudFeedback":0.221429,"cloudDensity":0.65,"reverbMix":0.5,"reverbSize":0.9,
     "textureMix":0.75,"tempoBpm":98.0})"},
    {"Grain Gardens", "Grain Cloud Wash", "Quantized strings dissolved into a wash of grains",
     R"({"resonatorModel":4,"cloudEngineMode":0,"parallelMode":3,"rootNote":53,"scaleID":5,"bloom":0.5,
     "droneLevel":0.8,"cloudFeedback":0.257714,"cloudDensity":0.85,"cloudSize":0.8,"cloudSpread":0.9,
     "reverbMix":0.4,"textureMix":0.85,"tempoBpm":100.0})"},
    {"Grain Gardens", "Granular Autumn", "Warm FM tones scattered into slow grains",
     R"({"resonatorModel":3,"cloudEngineMode":0,"parallelMode":2,"rootNote":41,"scaleID":2,"bloom":0.5,
     "droneLevel":0.7,"cloudFeedback":0.306571,"cloudDensity":0.45,"cloudSize":0.75,"cloudTone":0.35,
     "reverbMix":0.35,"textureMix":0.75,"tempoBpm":94.0})"},
};

// The keys every table text carries.
json CuratedTextBase() {
    // Starts from the default template's values for a fixed list of keys, so that a table text
    // spells out these settings even where its source leaves them alone. A key used by a source
    // does not have to be listed here, because the source's keys are laid over this object
    // afterwards.
    json base = DefaultTemplateKeys({"bloom",
                                     "bufferLengthSeconds",
                                     "bufferSync",
                                     "bufferSyncBeats",
                                     "chordTable",
                                     "cloudDensity",
                                     "cloudEngineMode",
                                     "cloudFeedback",
                                     "cloudPitch",
                                     "cloudPosition",
                                     "cloudPositionJitter",
                                     "cloudSeedDeterministic",
                                     "cloudSize",
                                     "cloudSpread",
                                     "cloudTapeMode",
                                     "cloudTexture",
                                     "cloudTone",
                                     "delayFeedback",
                                     "delayMix",
                                     "delayPingPong",
                                     "delaySync",
                                     "delayTime",
                                     "delayTone",
                                     "droneDetune",
                                     "droneLevel",
                                     "excitationCutoffHz",
                                     "excitationKeyTrack",
                                     "excitationMode",
                                     "excitationResonance",
                                     "exciterAttack",
                                     "exciterDecay",
                                     "exciterDelay",
                                     "exciterMix",
                                     "exciterMode",
                                     "exciterRelease",
                                     "exciterSlotAKind",
                                     "exciterSlotBFriction",
                                     "exciterSlotBHardness",
                                     "exciterSlotBKind",
                                     "exciterSpread",
                                     "exciterSustain",
                                     "friction",
                                     "hasHostTuningState",
                                     "headEnabled",
                                     "headLoopLength",
                                     "headPan",
                                     "headPitch",
                                     "headPosition",
                                     "headSpeedPercent",
                                     "headSync",
                                     "headSyncBeats",
                                     "impactHardness",
                                     "internalExciter",
                                     "motorDepth",
                                     "motorSpeed",
                                     "parallelMode",
                                     "particlesClock",
                                     "presetVersion",
                                     "resonatorBrightness",
                                     "resonatorChord",
                                     "resonatorDamping",
                                     "resonatorLevel",
                                     "resonatorModel",
                                     "resonatorPolyphony",
                                     "resonatorPosition",
                                     "resonatorStructure",
                                     "reverbDamping",
                                     "reverbMix",
                                     "reverbPredelayMs",
                                     "reverbShimmer",
                                     "reverbSize",
                                     "rootNote",
                                     "scaleID",
                                     "stretchHeadsLocked",
                                     "structureEnvelope",
                                     "tempoBpm",
                                     "textureMix",
                                     "tuningBankName",
                                     "tuningCustomSclName",
                                     "tuningCustomSclText",
                                     "tuningRefA4"});
    // An empty list is the starting point; sources with modulation bring their own "modSlots".
    // NormalizePatchJson expands a short or empty list to the full slot count with default slots.
    LayPresetKeys(base, json{{"modSlots", json::array()}});
    // These two values replace the template's but still come before the source's keys, so a single
    // preset can set its own. With particlesClock at 1, BuildPitchContext fills the ladder even
    // when no Scala tuning is active.
    base["cloudSeedDeterministic"] = false;
    base["particlesClock"] = 1;
    return base;
}

// The rows point into the strings of texts, so the two arrays belong together. A copied or moved
// table would have rows that still point into the old object's strings; the one instance is a
// static that stays in place.
struct CuratedTable {
    std::array<std::string, kCuratedPresetCount> texts;
    std::array<CuratedPreset, kCuratedPresetCount> rows;
    CuratedTable() {
        const json base = CuratedTextBase();
        for (int i = 0; i < kCuratedPresetCount; ++i) {
            // Each preset starts from its own copy of the base, so keys set by one source do not
            // carry over into the next.
            json text = base;
            LayPresetKeys(text, PresetKeys(kCuratedSources[i].keys));
            texts[std::size_t(i)] = DumpJsonCompact(text);
            // The pointer is taken only after the text has its final value, because assigning to
            // the string later could invalidate it.
            rows[std::size_t(i)] = {kCuratedSources[i].group, kCuratedSources[i].name,
                                    kCuratedSources[i].description, texts[std::size_t(i)].c_str()};
        }
    }
};

// NaN is the one value that differs from itself, so it reads as 0 here. Otherwise it would run
// through the heat sum, and std::clamp would not stop it.
double Number(const Patch& patch, const char* key) {
    const double v = patch.GetNumber(key);
    return v == v ? v : 0.0;
}

} // namespace

// The table is built on the first call, and the static initialisation lets only one thread do it.
// The result points to kCuratedPresetCount entries and stays valid until the program ends.
const CuratedPreset* CuratedPresets() {
    static const CuratedTable table;
    return table.rows.data();
}

// The object goes through a Patch and back, so the stored text is what the patch writes and not
// the keys as passed in. Heat is read from that patch and a generated subtitle from that text,
// which keeps the three in agreement.
void AddPresetRow(std::vector<PresetRow>& rows, const std::string& kind, const std::string& group,
                  const std::string& name, const std::string& subtitle, const json& object) {
    Patch patch;
    patch.LoadJsonText(DumpJsonCompact(object));
    PresetRow row;
    row.kind = kind;
    row.group = group;
    row.name = name;
    // Only the first letter of the kind counts: "baseline" gives "b:Gentle Cloud", and all other
    // kinds, an empty one included, give the "c:" prefix. The rest of the id is the name, so
    // renaming a preset changes its id, and two rows of one kind need different names to be told
    // apart.
    row.id = (!kind.empty() && kind[0] == 'b' ? "b:" : "c:") + name;
    row.patchJson = patch.ToJsonText();
    // The drone level counts only if parallelMode is not 0; a preset may carry a level that has no
    // effect on its heat.
    const double drone = Number(patch, "parallelMode") != 0.0 ? Number(patch, "droneLevel") : 0.0;
    // "Slow Bloom" has bloom 0.6, feedback 0.3 and drone 0.65, which gives 0.24 + 0.105 + 0.1625 =
    // 0.5075.
    const float heat =
        float(0.4 * Number(patch, "bloom") + 0.35 * Number(patch, "cloudFeedback") + 0.25 * drone);
    // The weights add up to 1, so inputs within 0..1 already give a heat in that range; the clamp
    // matters for values outside it.
    row.heat = std::clamp(heat, 0.0f, 1.0f);
    // An empty subtitle asks for a generated one, which is how the baseline rows get theirs.
    row.subtitle = subtitle.empty() ? BuildPresetSubtitle(row.patchJson) : subtitle;
    rows.push_back(std::move(row));
}

// The builder appends to the caller's vector, which therefore has to outlive it.
// BuildGeneratedPresetRows relies on this when it reads the row count between calls and adds rows
// to the same vector directly.
CuratedRowBuilder::CuratedRowBuilder(std::vector<PresetRow>& rows) : rows_(rows) {
}

// Only two layers are used, kRowBase and the given keys. No defaults set, root note or scale is
// applied, so whatever the keys leave out is up to the Patch that loads the object.
void CuratedRowBuilder::AddBaselineRow(const std::string& name, const json& keys) {
    json object = PresetKeys(kRowBase);
    LayPresetKeys(object, keys);
    AddPresetRow(rows_, "baseline", "BASELINES", name, "", object);
}

// Layers from general to specific: kRowBase, the chosen defaults, the preset's keys, then scale
// and root. The scale comes before the root in the parameter list; both are ints, so swapped
// arguments would still compile.
void CuratedRowBuilder::AddCuratedRow(const std::string& group, const std::string& name,
                                      const std::string& description, const json& keys, int scaleID,
                                      int rootNote, int defaultsSet) {
    json object = PresetKeys(kRowBase);
    // Set 2 takes the plain defaults alone. Other values take the common defaults, and 1 adds the
    // string defaults on top, so the string set must be laid second to win over the values both
    // contain.
    if (defaultsSet == 2) {
        LayPresetKeys(object, PresetKeys(kPlainDefaults));
    } else {
        LayPresetKeys(object, PresetKeys(kCommonDefaults));
        if (defaultsSet == 1) {
            LayPresetKeys(object, PresetKeys(kStringDefaults));
        }
    }
    // Laid after the defaults so that the preset wins: "Nylon" sets droneLevel to 0.1, which
    // replaces the common 0.35.
    LayPresetKeys(object, keys);
    // Written last, so the arguments hold even if the keys name a root note or scale of their own.
    object["rootNote"] = rootNote;
    object["scaleID"] = scaleID;
    AddPresetRow(rows_, "curated", group, name, description, object);
}

// The position in the returned list is part of the result: instruments, baselines, starter copies,
// the presets written out below, the table presets and finally the calm-to-chaos series. The
// starters are placed last although they appear earlier, because they are copied from finished
// rows.
std::vector<PresetRow> BuildGeneratedPresetRows() {
    std::vector<PresetRow> rows;
    // The pairs stand in row order, not in order of model number, so model 3 comes after 5.
    static constexpr std::pair<int, const char*> kInstrumentRows[] = {
        {0, "Modal"},          {1, "Sympathetic"},     {2, "String"},
        {4, "Symp Quantized"}, {5, "String + Reverb"}, {3, "FM"}};
    for (const auto& [model, label] : kInstrumentRows) {
        // Instrument rows bypass AddPresetRow: they hold no patch text and carry just a model
        // number. The id is built from that number, so changing a label leaves the id as it was.
        PresetRow row;
        row.id = "i:" + std::to_string(model);
        row.kind = "instrument";
        row.name = label;
        row.subtitle = "Changes resonator model only";
        row.group = "INSTRUMENT";
        row.resonatorModel = model;
        rows.push_back(std::move(row));
    }

    // The builder and the direct calls below fill the same vector, so rows appear in the order of
    // the statements.
    CuratedRowBuilder builder(rows);
    builder.AddBaselineRow("Bloom Zero (Dry Resonator)",
                           PresetKeys(R"({"bloom":0.0,"textureMix":0.0,"reverbMix":0.18})"));
    builder.AddBaselineRow(
        "Gentle Cloud",
        PresetKeys(R"({"resonatorStructure":0.4,"resonatorBrightness":0.6,"resonatorDamping":0.6,
        "bloom":0.25,"textureMix":0.6,"cloudDensity":0.55,"cloudTexture":0.65,"cloudSpread":0.8,"reverbMix":0.35,
        "reverbSize":0.6})"));
    builder.AddBaselineRow(
        "Full Bloom",
        PresetKeys(R"({"resonatorStructure":0.6,"resonatorBrightness":0.7,"resonatorDamping":0.4,
        "resonatorPolyphony":3,"bloom":0.7,"textureMix":0.8,"cloudDensity":0.85,"cloudFeedback":0.4,"cloudSpread":0.9,
        "headEnabled":[true,true,true],"headPitch":[0.0,12.0,-12.0],"reverbMix":0.5,"reverbSize":0.8,
        "reverbShimmer":7.0})"));
    builder.AddBaselineRow(
        "Frozen Glass",
        PresetKeys(R"({"resonatorBrightness":0.65,"resonatorDamping":0.7,"bloom":0.4,"textureMix":0.75,
        "cloudSize":0.7,"cloudTexture":0.8,"cloudSpread":0.85,"bufferSync":true,"bufferSyncBeats":8.0,"reverbMix":0.55,
        "reverbSize":0.85,"reverbShimmer":12.0})"));

    // Kept as an index, because the rows added below can reallocate the vector and invalidate an
    // iterator. Six instrument and four baseline rows make it 10.
    const std::size_t firstCurated = rows.size();
    // Takes the root note before the scale, while AddCuratedRow wants the scale first, so the two
    // are swapped in the call. The trailing numbers of each preset below read root, scale,
    // defaults set.
    const auto curated = [&](const char* group, const char* name, const char* description, const char* keys,
                             int rootNote, int scaleID, int defaultsSet) {
        builder.AddCuratedRow(group, name, description, PresetKeys(keys), scaleID, rootNote, defaultsSet);
    };
    // 48, 5, 1 means root 48, scale 5 ("Dorian") and the common defaults with the string defaults
    // on top. This preset and the next two differ only in the resonator model.
    curated("String", "Sympathetic String", "Warm un-quantized strings, the opener",
            R"({"resonatorModel":1})", 48, 5, 1);
    curated("String", "Plucked String", "Plain plucked string, direct and clear", R"({"resonatorModel":2})",
            48, 5, 1);
    curated("String", "Harmonic String", "Quantized sympathetics with a chordal shimmer",
            R"({"resonatorModel":4})", 48, 5, 1);
    // Uses set 0 although it is in the "String" group, so the lift in bloom and drone from
    // kStringDefaults does not apply; its bloom stays at the common 0.25.
    curated(
        "String", "Nylon", "Plucked nylon, close and dry",
        R"({"resonatorModel":2,"resonatorDamping":0.5,"resonatorPosition":0.42,"exciterMode":2,"droneLevel":0.1,
            "reverbMix":0.18})",
        52, 2, 0);
    curated(
        "String", "Sitar Sympathy", "Droning sympathetic resonance",
        R"({"resonatorModel":1,"resonatorStructure":0.33,"resonatorBrightness":0.26,"resonatorDamping":0.66,
            "bloom":0.05,"droneLevel":0.14,"droneDetune":0.08})",
        50, 0, 0);
    curated(
        "String", "Cathedral Strings", "Strings inside an echoing room",
        R"({"resonatorModel":5,"resonatorBrightness":0.35,"resonatorDamping":0.7,"droneLevel":0.4,"reverbMix":0.35,
            "reverbSize":0.7})",
        48, 5, 0);
    curated(
        "Bells & Mallets", "Marimba", "Woody struck bars. Short, warm, playable",
        R"({"resonatorModel":0,"resonatorStructure":0.32,"resonatorBrightness":0.27,"resonatorDamping":0.45,
            "resonatorPosition":0.38,"exciterMode":1,"impactHardness":0.6,"droneLevel":0.2,"reverbMix":0.22})",
        55, 1, 0);
    curated(
        "Bells & Mallets", "Kalimba", "Thumb-piano plinks over a quiet haze",
        R"({"resonatorModel":0,"resonatorStructure":0.18,"resonatorBrightness":0.42,"resonatorDamping":0.35,
            "resonatorPosition":0.5,"exciterMode":2,"droneLevel":0.15,"cloudDensity":0.4,"reverbMix":0.25})",
        60, 1, 0);
    // The keys name no parallelMode, but the common defaults set it to 2, so the drone counts: 0.4
    // * 0.46 + 0.35 * 0.57 + 0.25 * 0.2 = 0.4335 heat.
    curated(
        "Bells & Mallets", "Modal Bells", "Mellow bells with a background wash of sound.",
        R"({"resonatorModel":0,"resonatorStructure":0.24,"resonatorDamping":0.7,"bloom":0.46,"droneLevel":0.2,
            "headPitch":[-12.0,0.0,12.0],"cloudFeedback":0.57})",
        48, 5, 0);
    // Scale 20 is "Egyptian", so over root 52 the first octave is 52, 54, 57, 59, 62, 64.
    curated(
        "Bells & Mallets", "Night Bells", "Dark tubular bells, long and low",
        R"({"resonatorModel":0,"resonatorStructure":0.77,"resonatorBrightness":0.23,"resonatorDamping":0.6,
            "resonatorPosition":0.22,"exciterMode":1,"impactHardness":0.35,"bloom":0.13,"droneLevel":0.2,
            "reverbMix":0.4,"reverbSize":0.7})",
        52, 20, 0);
    curated("Voices & Organs", "Velvet Voice", "Soft FM vowels, the resonator's hidden voice",
            R"({"resonatorModel":3,"resonatorStructure":0.25,"resonatorBrightness":0.3,"resonatorDamping":0.6,
            "resonatorPosition":0.5,"reverbMix":0.35})",
            50, 1, 0);
    curated("Voices & Organs", "Chapel Organ", "String-machine organ with slow chorus",
            R"({"resonatorModel":7,"resonatorStructure":0.5,"resonatorBrightness":0.32,"resonatorDamping":0.7,
            "headPitch":[0.0,12.0,-12.0],"droneLevel":0.5,"reverbMix":0.45,"reverbSize":0.75})",
            48, 8, 0);
    // Bloom, feedback and drone give 0.292 + 0.14 + 0.1175 = 0.5495, so this row is hotter than
    // "Slow Bloom" in the series further down.
    curated(
        "Voices & Organs", "FM Mad", "Unruly FM. Resonant, moving, alive",
        R"({"resonatorModel":3,"resonatorStructure":0.23,"resonatorBrightness":0.48,"resonatorDamping":0.64,
            "bloom":0.73,"droneLevel":0.47,"cloudSize":0.8,"cloudDensity":0.78,"headSpeedPercent":[-24.0,40.0,80.0],
            "cloudSpread":0.78,"headPitch":[-12.0,0.0,12.0],"cloudFeedback":0.4,"reverbMix":0.48})",
        48, 5, 0);
    curated(
        "Voices & Organs", "Choir Veil", "A formant pad, voices behind glass",
        R"({"resonatorModel":6,"resonatorStructure":0.55,"resonatorBrightness":0.28,"resonatorDamping":0.75,
            "headPitch":[-12.0,0.0,12.0],"droneLevel":0.45,"cloudSize":0.65,"reverbMix":0.5,"reverbSize":0.8})",
        48, 2, 0);

    // Table texts already contain the base keys and the source's own, root and scale included
    // where given. They go straight to AddPresetRow, since another pass through kRowBase and a
    // defaults set would add layers these presets were not written for.
    const CuratedPreset* table = CuratedPresets();
    for (int i = 0; i < kCuratedPresetCount; ++i) {
        AddPresetRow(rows, "curated", table[i].group, table[i].name, table[i].description,
                     PresetKeys(table[i].patchJson));
    }

    // Used twice: as it stands for "Chime Halo" and as the starting point of "Glass Bells". A
    // change here alters both rows.
    const char* const kChimeHalo = R"({"parallelMode":2,"droneLevel":0.25,"bloom":0.18,"cloudFeedback":0.0,
        "textureMix":0.2,"reverbMix":0.25,"resonatorDamping":0.65,"cloudSize":0.55,"cloudDensity":0.5})";
    // This is a parsed copy, so the two changes below do not reach "Chime Halo". Model 0 replaces
    // the 1 from kRowBase, and brightness 0.45 replaces the 0.48 of the plain defaults.
    json glassBells = PresetKeys(kChimeHalo);
    glassBells["resonatorModel"] = 0;
    glassBells["resonatorBrightness"] = 0.45;
    // One constant for the six rows of the series, so that they carry exactly the same group text.
    const char* const kCalm = "Calm \xE2\x86\x94 Chaos";
    // The cold end of the series: bloom, feedback and drone are all 0, so the heat is 0.
    curated(
        kCalm, "Bare Strum", "The bare chime. No feedback, no particles",
        R"({"parallelMode":0,"droneLevel":0.0,"bloom":0.0,"cloudFeedback":0.0,"textureMix":0.0,"reverbMix":0.1,
            "resonatorDamping":0.55})",
        48, 5, 2);
    // Called on the builder directly because the keys are already an object and the lambda takes
    // text. The arguments are therefore in the builder's order: scale 5, then root 48.
    builder.AddCuratedRow(kCalm, "Glass Bells", "Struck modal chimes, with a light granular halo", glassBells,
                          5, 48, 2);
    // Without feedback the heat is 0.072 from bloom plus 0.0625 from drone, 0.1345 in all. "Glass
    // Bells" has the same value, since its changes touch none of the three inputs.
    curated(kCalm, "Chime Halo", "A granular halo, but decay still wins", kChimeHalo, 48, 5, 2);
    curated(
        kCalm, "Slow Bloom", "The edge: regeneration you can hear",
        R"({"parallelMode":2,"droneLevel":0.65,"bloom":0.6,"cloudFeedback":0.3,"textureMix":0.6,"reverbMix":0.35,
            "reverbSize":0.65,"resonatorDamping":0.75,"cloudSize":0.65,"cloudDensity":0.6})",
        48, 5, 2);
    // Heat is 0.34 + 0.175 + 0.225 = 0.74, between "Slow Bloom" and "Runaway Chorus".
    curated(
        kCalm, "Cathedral", "Self-sustaining wash; notes steer it",
        R"({"parallelMode":3,"droneLevel":0.9,"droneDetune":0.12,"bloom":0.85,"cloudFeedback":0.5,"textureMix":0.72,
            "reverbMix":0.5,"reverbSize":0.85,"reverbShimmer":7.0,"resonatorDamping":0.85,"cloudSize":0.7,
            "cloudDensity":0.7})",
        48, 5, 2);
    // The hot end of the series: 0.4 + 0.28 + 0.25 = 0.93. Feedback stops at 0.8, which keeps it
    // below 1.
    curated(
        kCalm, "Runaway Chorus", "Everything open, a full soup of feedback",
        R"({"parallelMode":3,"droneLevel":1.0,"droneDetune":0.22,"bloom":1.0,"cloudFeedback":0.8,"textureMix":0.85,
            "reverbMix":0.6,"reverbSize":0.9,"reverbShimmer":12.0,"resonatorDamping":0.95,"cloudSize":0.8,
            "cloudDensity":0.85,"cloudTexture":0.7,"cloudSpread":1.0,"headSpeedPercent":[-150.0,85.0,185.0],
            "headPitch":[-24.0,7.0,24.0]})",
        48, 5, 2);

    // Collected in a separate vector, because inserting while searching would shift the rows and
    // invalidate the iterators. The order of the names is the order in which the starters appear.
    std::vector<PresetRow> starters;
    for (const char* name :
         {"Modal Bells", "Sympathetic String", "Velvet Voice", "Kalimba", "Chime Halo", "Cathedral"}) {
        // Names must match exactly, so "Cathedral" does not pick up "Cathedral Strings". The
        // search begins after the baselines and takes the first match.
        const auto it =
            std::find_if(rows.begin() + std::ptrdiff_t(firstCurated), rows.end(),
                         [&](const PresetRow& r) { return r.kind == "curated" && r.name == name; });
        // A name without a match is left out silently, so renaming one of these presets also means
        // changing the list above.
        if (it != rows.end()) {
            // A full copy: id, text, heat and subtitle stay those of the original and only the
            // group differs. The preset therefore appears twice in the result under one id, with
            // the starter first.
            starters.push_back(*it);
            starters.back().group = "Getting Started";
        }
    }
    // Puts the starters at index firstCurated, directly after the baselines, and moves the curated
    // rows back by as many places.
    rows.insert(rows.begin() + std::ptrdiff_t(firstCurated), starters.begin(), starters.end());
    return rows;
}
