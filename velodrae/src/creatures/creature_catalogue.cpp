/*
 * Builds the fixed list of animal voices: for each one its parameters, its gestures as timed
 * keyframes, its descriptive texts and the function that constructs its model. One function per
 * animal assembles a spec, and build_creature_catalogue resolves the gestures of each.
 * creature_catalogue builds the list on its first call and shares it from then on. Gestures name
 * parameters by id, plus a gate that is in no parameter list, so renaming an id means changing the
 * keyframes that use it.
 */
#include "creatures/creature_catalogue.h"

#include <utility>

#include "creatures/alligator.h"
#include "creatures/elephant.h"
#include "creatures/seal.h"
#include "creatures/songbird.h"
#include "sources/syrinx_table.h"

namespace velodrae {
namespace {

using Scale = CreatureParam::Scale;
using Settings = std::vector<std::pair<std::string, double>>;

constexpr auto kLog = Scale::Logarithmic;
constexpr auto kLin = Scale::Linear;
constexpr auto kExp = GestureCurve::Exponential;
constexpr auto kHold = GestureCurve::Hold;

// Arguments run range, default, smoothing, scale. The entries below keep the default inside the
// range, and the logarithmic ones have a minimum above 0, which a logarithm needs.
CreatureParam Param(const char* id, const char* label, const char* unit, double min, double max,
                    double defaultValue, double smoothing, Scale scale, bool followsPitch = false,
                    std::optional<unsigned> decimals = std::nullopt) {
    CreatureParam p;
    p.smoothing = smoothing;
    p.decimals = decimals;
    p.id = id;
    p.label = label;
    p.min = min;
    p.max = max;
    p.default_value = defaultValue;
    if (unit) {
        p.unit = unit;
    }
    p.follows_pitch = followsPitch;
    p.scale = scale;
    return p;
}

GestureKeyframe Key(double time, Settings settings, std::optional<GestureCurve> curve = std::nullopt) {
    return {std::move(settings), time, curve};
}

Gesture MakeGesture(const char* id, const char* name, const char* description,
                    std::optional<double> referencePitch, std::vector<GestureKeyframe> keyframes) {
    Gesture g;
    g.reference_pitch = referencePitch;
    g.keyframes = std::move(keyframes);
    g.id = id;
    g.name = name;
    g.description = description;
    return g;
}

// Songbird gestures.

Gesture Flute() {
    // Three notes open at 0.02, 0.3 and 0.6 s, with the gate shut between them. The first two keep
    // voices at 0.15, mostly the left voice; the third moves to 0.5, where both sound, and its
    // interval widens from 4 to 5 semitones while the pitch climbs from 3300 to 3500 Hz.
    return MakeGesture(
        "flute", "Flute phrase", "Wood-thrush style: three notes, then a two-voice shimmer", 2600.0,
        {Key(0.0, {{"gate", 0}, {"pitch", 2000}, {"voices", 0.15}, {"drive", 0.25}, {"interval", 7}}),
         Key(0.02, {{"gate", 1}}), Key(0.2, {{"gate", 1}, {"pitch", 2100}}, kExp), Key(0.23, {{"gate", 0}}),
         Key(0.3, {{"gate", 1}, {"pitch", 2600}}, kHold), Key(0.5, {{"pitch", 2500}}, kExp),
         Key(0.53, {{"gate", 0}}),
         Key(0.6, {{"gate", 1}, {"pitch", 3300}, {"voices", 0.5}, {"interval", 4}}, kHold),
         Key(1.1, {{"pitch", 3500}, {"interval", 5}}, kExp), Key(1.2, {{"gate", 0}})});
}

// Each note takes four keys: reset with the gate shut, open, end of the sweep, shut. Within the
// 0.0625 s period the gate closes at 0.046875 s, three quarters of the way, which leaves a gap
// before the next reset. The last of the 18 notes starts at 1.0625 s and closes at about 1.109 s.
Gesture Trill() {
    constexpr int kNotes = 18;
    constexpr double kNotePeriod = 0.0625; // 16 notes a second
    std::vector<GestureKeyframe> keys{Key(0.0, {{"voices", 0.15}, {"drive", 0.3}})};
    for (int k = 0; k < kNotes; ++k) {
        const double t = k * kNotePeriod;
        // Pitch goes back to 2475 Hz while the gate is 0, so the jump down from 3525 Hz falls
        // between notes.
        keys.push_back(Key(t, {{"gate", 0}, {"pitch", 2475}}, kHold));
        keys.push_back(Key(t + 0.005, {{"gate", 1}}));
        keys.push_back(Key(t + 0.03875, {{"gate", 1}, {"pitch", 3525}}, kExp));
        keys.push_back(Key(t + 0.046875, {{"gate", 0}}));
    }
    return MakeGesture("trill", "Canary trill", "16 notes a second, each a quick upsweep", 3000.0,
                       std::move(keys));
}

Gesture Chirps() {
    constexpr int kChirps = 9;
    std::vector<GestureKeyframe> keys{Key(0.0, {{"voices", 0.15}, {"drive", 0.4}})};
    for (int k = 0; k < kChirps; ++k) {
        // The quadratic term makes each gap 0.016 s shorter than the one before: the first chirps
        // start at 0, 0.132 and 0.248 s.
        const double t = (0.14 - 0.008 * k) * k;
        // Both ends of the sweep drop with k: the first chirp falls from 7000 to 2400 Hz, the last
        // from 4600 to 1760 Hz.
        keys.push_back(Key(t, {{"gate", 0}, {"pitch", 7000.0 - 300.0 * k}}, kHold));
        keys.push_back(Key(t + 0.01, {{"gate", 1}}));
        keys.push_back(Key(t + 0.06, {{"gate", 1}, {"pitch", 2400.0 - 80.0 * k}}, kExp));
        keys.push_back(Key(t + 0.07, {{"gate", 0}}));
    }
    return MakeGesture("chirps", "Chirp cascade", "Falling chirps, faster and faster", 4500.0,
                       std::move(keys));
}

Gesture Buzz() {
    constexpr int kBreaths = 8;
    std::vector<GestureKeyframe> keys{Key(0.0, {{"voices", 0.5},
                                                {"drive", 0.95},
                                                {"tension", 0.15},
                                                {"interval", 0.5},
                                                {"pitch", 1200},
                                                {"purity", 0.1},
                                                {"gate", 0}})};
    for (int j = 0; j < kBreaths; ++j) {
        keys.push_back(Key(0.07 * j + 0.02, {{"gate", 1}}));
        // Between breaths the gate sinks to 0.35 rather than 0, so the sound pulses without the
        // gate shutting. The last breath opens at 0.51 s and sinks at 0.55 s, ahead of the closing
        // key at 0.6 s.
        keys.push_back(Key(0.07 * j + 0.06, {{"gate", 0.35}}));
    }
    keys.push_back(Key(0.6, {{"gate", 0}}));
    return MakeGesture("buzz", "Finch buzz", "Zebra-finch style: raspy, pulsed by mini-breaths", 1200.0,
                       std::move(keys));
}

CreatureSpec SongbirdSpec() {
    CreatureSpec s;
    s.gate_times = std::pair{0.004, 0.012};
    // The order of this list is the order in which the model's Update receives its values, so an
    // entry can't be moved or inserted without changing the model. Only the first entry is marked
    // to follow pitch; the right voice is given as an interval from it in semitones.
    s.params = {Param("pitch", "Pitch, left voice", "Hz", 400, 9000, 2600, 0.008, kLog, true),
                Param("interval", "Right voice interval", "st", -12, 12, 7, 0.02, kLin, false, 1),
                Param("voices", "Left ↔ both ↔ right", nullptr, 0, 1, 0.5, 0.02, kLin),
                Param("drive", "Drive (pure → raspy)", nullptr, 0, 1, 0.35, 0.02, kLin),
                Param("tension", "Labial tension", nullptr, 0, 1, 0.4, 0.02, kLin),
                Param("pressure", "Air-sac pressure", "kPa", 0.1, 2, 0.9, 0.01, kLin, false, 2),
                Param("purity", "Throat tracks note", nullptr, 0, 1, 0.8, 0.02, kLin),
                Param("oec", "Throat cavity size", "cm³", 0.05, 2, 0.4, 0.03, kLog, false, 2),
                Param("gape", "Beak gape", nullptr, 0, 1, 0.55, 0.02, kLin)};
    s.gestures = {Flute(), Trill(), Chirps(), Buzz()};
    s.id = "songbird";
    s.name = "Songbird";
    s.latin_name = "Hylocichla mustelina & kin";
    s.description =
        "Two independent labial pairs in the syrinx, one per bronchus, each with its own pitch; a "
        "throat cavity tracks the note.";
    s.musical_use = "Shimmering two-note leads, arpeggio trills, glitchy chirps";
    s.build = &Songbird::New;
    s.oversampling = 4;
    s.display_rank = 1;
    return s;
}

CreatureSpec SealSpec() {
    CreatureSpec s;
    s.gate_times = std::pair{0.006, 0.03};
    s.params = {Param("pitch", "Pitch", "Hz", 40, 6000, 900, 0.01, kLog, true),
                Param("pulseRate", "Pulse rate", "Hz", 2, 60, 18, 0.02, kLog),
                Param("pulse", "Pulsing depth", nullptr, 0, 1, 0.6, 0.02, kLin),
                Param("duty", "Pulse duty", nullptr, 0.15, 1, 0.55, 0.02, kLin),
                Param("bright", "Brightness", nullptr, 0, 1, 0.6, 0.02, kLin),
                Param("rough", "Roughness", nullptr, 0, 0.8, 0.05, 0.05, kLin),
                Param("pressure", "Breath pressure", "cmH₂O", 2, 25, 10, 0.01, kLin),
                Param("mouth", "Mouth opening", nullptr, 0, 1, 0.35, 0.03, kLin)};
    // In the trill one key at 3.6 s ends both glides, pitch from 3600 to 95 Hz and pulse rate from
    // 42 to 6 Hz, so the pulses slow as the note falls; the gate then reaches 0 at 3.9 s. The chug
    // raises roughness to 0.3, and its last key puts back the default of 0.05.
    s.gestures = {
        MakeGesture(
            "trill", "Descending trill", "Several seconds falling from bright to subsonic, pulses slowing",
            3600.0,
            {Key(0.0, {{"gate", 1}, {"pitch", 3600}, {"pulseRate", 42}, {"pulse", 0.9}, {"duty", 0.5}}),
             Key(3.6, {{"gate", 1}, {"pitch", 95}, {"pulseRate", 6}}, kExp), Key(3.9, {{"gate", 0}})}),
        MakeGesture("zap", "Laser chirp", "A 150 ms downward zap", 6000.0,
                    {Key(0.0, {{"gate", 1}, {"pitch", 6000}, {"pulse", 0}}),
                     Key(0.15, {{"pitch", 1100}}, kExp), Key(0.17, {{"gate", 0}})}),
        MakeGesture("whistle", "U whistle", "Dips and returns", 1700.0,
                    {Key(0.0, {{"gate", 1}, {"pitch", 1700}, {"pulse", 0.1}}),
                     Key(0.45, {{"pitch", 620}}, kExp), Key(0.95, {{"pitch", 1500}}, kExp),
                     Key(1.0, {{"gate", 0}})}),
        MakeGesture("chug", "Chug", "Low, pulsed grunt", 90.0,
                    {Key(0.0, {{"gate", 1},
                               {"pitch", 90},
                               {"pulseRate", 11},
                               {"pulse", 1},
                               {"duty", 0.35},
                               {"rough", 0.3}}),
                     Key(0.9, {{"gate", 1}}), Key(0.95, {{"gate", 0}, {"rough", 0.05}})})};
    s.id = "seal";
    s.name = "Weddell seal";
    s.latin_name = "Leptonychotes weddellii";
    s.description =
        "Laryngeal calls with an extreme range: trills glide down for seconds while their pulses slow.";
    s.musical_use = "Downlifters, laser zaps, acid-style sweeping leads";
    s.build = &Seal::New;
    s.oversampling = 2;
    s.display_rank = 3;
    return s;
}

CreatureSpec AlligatorSpec() {
    CreatureSpec s;
    s.params = {Param("pitch", "Pitch", "Hz", 12, 120, 28, 0.05, kLog, true),
                Param("chaos", "Bifurcation (period doubling → chaos)", nullptr, 0, 1, 0.75, 0.05, kLin),
                Param("pressure", "Breath pressure", "cmH₂O", 3, 40, 18, 0.03, kLin),
                Param("mouth", "Mouth opening", nullptr, 0, 1, 0.02, 0.05, kLin),
                Param("nostrils", "Nasal passage", nullptr, 0, 1, 0.8, 0.05, kLin),
                Param("hiss", "Hiss (open glottis)", nullptr, 0, 1, 0, 0.04, kLin)};
    // The hiss gesture has no reference pitch and no pitch key: with hiss at 1, Alligator::Update
    // brings the peak glottal area to 0. Its last key returns hiss and mouth to their defaults of
    // 0 and 0.02, and the dance likewise restores chaos to 0.75.
    s.gestures = {
        MakeGesture("bellow", "Bellow", "Two seconds of chaotic roar, rising into full chaos", 28.0,
                    {Key(0.0, {{"gate", 0}, {"chaos", 0.55}, {"pitch", 30}, {"hiss", 0}, {"mouth", 0.02}}),
                     Key(0.15, {{"gate", 1}}), Key(1.6, {{"gate", 1}, {"chaos", 0.95}, {"pitch", 24}}),
                     Key(2.0, {{"gate", 0}})}),
        MakeGesture("growl", "Growl", "Short, rough warning", 45.0,
                    {Key(0.0, {{"gate", 1}, {"chaos", 0.7}, {"pitch", 45}, {"mouth", 0.15}}),
                     Key(0.5, {{"pitch", 38}}), Key(0.6, {{"gate", 0}})}),
        MakeGesture("hiss", "Hiss", "Open mouth, open glottis: pure turbulence", std::nullopt,
                    {Key(0.0, {{"gate", 0}, {"hiss", 1}, {"mouth", 0.9}}), Key(0.1, {{"gate", 1}}),
                     Key(1.2, {{"gate", 1}}), Key(1.3, {{"gate", 0}, {"hiss", 0}, {"mouth", 0.02}})}),
        MakeGesture("dance", "Water dance", "Steady subsonic throb that shakes the water", 18.0,
                    {Key(0.0, {{"gate", 1}, {"chaos", 0}, {"pitch", 18}, {"mouth", 0}}),
                     Key(1.6, {{"gate", 1}}), Key(1.7, {{"gate", 0}, {"chaos", 0.75}})})};
    s.id = "alligator";
    s.name = "American alligator";
    s.latin_name = "Alligator mississippiensis";
    s.description = "A chaotic, very low laryngeal roar through a long, closed-mouthed tract; the whole body "
                    "radiates.";
    s.musical_use = "Distorted sub drones, noise bass, impacts";
    s.build = &Alligator::New;
    s.oversampling = 2;
    s.display_rank = 4;
    return s;
}

CreatureSpec ElephantSpec() {
    CreatureSpec s;
    // The rumble and the trumpet valve have separate pitch entries; only the rumble pitch is
    // marked to follow pitch, although it stands second in the list.
    s.params = {Param("mode", "Rumble ↔ trumpet", nullptr, 0, 1, 0, 0.03, kLin),
                Param("pitch", "Rumble pitch", "Hz", 8, 45, 14, 0.05, kLog, true),
                Param("lipPitch", "Trumpet valve pitch", "Hz", 150, 900, 470, 0.02, kLog),
                Param("pressure", "Breath pressure", "cmH₂O", 3, 45, 16, 0.02, kLin),
                Param("trunk", "Mouth ↔ trunk", nullptr, 0, 1, 1, 0.04, kLin),
                Param("chaos", "Chaos", nullptr, 0, 1, 0.2, 0.05, kLin)};
    // Trumpet and squeak switch mode to 1 in their first key, with the gate at 0, and their last
    // key sets mode back to 0 and pressure to 16, the defaults. Squeak climbs to 880 Hz, just
    // under the valve pitch maximum of 900 Hz.
    s.gestures = {
        MakeGesture("rumble", "Rumble", "Three seconds of infrasonic rumble through the trunk", 14.0,
                    {Key(0.0, {{"mode", 0}, {"gate", 0}, {"pitch", 15}, {"trunk", 1}}),
                     Key(0.3, {{"gate", 1}}), Key(2.7, {{"gate", 1}, {"pitch", 12}}),
                     Key(3.1, {{"gate", 0}})}),
        MakeGesture(
            "trumpet", "Trumpet", "A brassy blast that bends up and breaks into chaos", 470.0,
            {Key(0.0, {{"mode", 1}, {"gate", 0}, {"lipPitch", 380}, {"pressure", 26}, {"chaos", 0.1}}),
             Key(0.05, {{"gate", 1}}), Key(0.5, {{"lipPitch", 520}}, kExp),
             Key(1.1, {{"lipPitch", 470}, {"chaos", 0.6}, {"pressure", 34}}, kExp),
             Key(1.25, {{"gate", 0}, {"mode", 0}, {"pressure", 16}})}),
        MakeGesture("squeak", "Squeak", "Tensed, high valve buzz", 850.0,
                    {Key(0.0, {{"mode", 1}, {"gate", 0}, {"lipPitch", 820}, {"pressure", 20}}),
                     Key(0.04, {{"gate", 1}}), Key(0.45, {{"lipPitch", 880}}),
                     Key(0.5, {{"gate", 0}, {"mode", 0}, {"pressure", 16}})})};
    s.id = "elephant";
    s.name = "African elephant";
    s.latin_name = "Loxodonta africana";
    s.description =
        "Infrasonic rumbles from huge vocal folds, routed through a two-metre trunk or the mouth; "
        "trumpets from a buzzing valve at the trunk entrance.";
    s.musical_use = "Sub-bass rumbles, distorted brass leads";
    s.build = &Elephant::New;
    s.oversampling = 1;
    s.display_rank = 2;
    return s;
}

} // namespace

std::vector<CreatureSpec> build_creature_catalogue() {
    std::vector<CreatureSpec> catalogue;
    // The list order is songbird, seal, alligator, elephant, while display_rank puts the elephant
    // second, so neither stands in for the other.
    for (CreatureSpec (*make)() : {&SongbirdSpec, &SealSpec, &AlligatorSpec, &ElephantSpec}) {
        catalogue.push_back(make());
        // Resolving works on the stored element, after the push, so the returned list holds the
        // resolved gestures.
        catalogue.back().ResolveGestures();
    }
    return catalogue;
}

const std::vector<CreatureSpec>& creature_catalogue() {
    // A function-local static is built once, on the first call, even when several threads arrive
    // together. That call allocates, so it belongs off the audio thread.
    static const std::vector<CreatureSpec> catalogue = build_creature_catalogue();
    return catalogue;
}

void force_creature_tables() {
    shared_syrinx_table();
    // The result is dropped: calling this here builds the list now, so that a later lookup finds
    // it ready and doesn't pay for the allocation.
    creature_catalogue();
}

// An id that matches nothing gives null, which callers must check. A match points into the static
// list, so it stays valid until the program's statics are destroyed.
const CreatureSpec* find_creature(std::string_view id) {
    for (const CreatureSpec& spec : creature_catalogue()) {
        if (spec.id == id) {
            return &spec;
        }
    }
    return nullptr;
}

} // namespace velodrae
