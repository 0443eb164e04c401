/*
 * Turns a patch's scale, root note and optional Scala tuning into the note lists and offset ladder
 * handed to the engine. ScaleIntervalsForPatch picks the intervals and ActiveScalaText the tuning
 * text; BuildPitchContext then takes either the tuned path, through a temporary TuningManager, or
 * plain twelve-semitone arithmetic. GetScaleNotes, GetPitchLadder and ApplyTuningToEngine each
 * build a fresh context, so nothing has to be invalidated when the patch changes. The scale tables
 * are the only shared state and are not modified after they are built.
 */
#include "content/pitch_context.h"

#include "content/engine_patch_targets.h"
#include "content/json_text.h"
#include "content/patch.h"
#include "content/tuning/scala_text.h"
#include "content/tuning/tuning_bank.h"
#include "content/tuning/tuning_manager.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

using nlohmann::json;

namespace {

constexpr int kMaxPeriods = 8;
constexpr int kDronePeriods = 3;
// Reached only with a tuning: 4 * d + 1 offsets exceed 64 from d = 16 on.
constexpr std::size_t kMaxLadder = 64;
// The index is inclusive, so a list holds at most 64 notes.
constexpr int kMaxScalaNotes = 63; // note list index limit with a Scala tuning
constexpr double kMinRefA4 = 415.0;
constexpr double kMaxRefA4 = 466.0;
constexpr double kDefaultRefA4 = 440.0;

struct BuiltinScale {
    const char* label;
    std::vector<int> intervals;
};

// The position in the list is the scale id that patches store, so inserting or reordering entries
// changes the scale of existing patches. The list must keep kBuiltinScaleCount entries, since
// callers check ids against that constant and not against the size.
const std::vector<BuiltinScale>& BuiltinScales() {
    static const std::vector<BuiltinScale> scales = {
        {"Pent\xE2\x88\x92", {0, 3, 5, 7, 10}},
        {"Pent+", {0, 2, 4, 7, 9}},
        {"Maj", {0, 2, 4, 5, 7, 9, 11}},
        {"Min", {0, 2, 3, 5, 7, 8, 10}},
        {"Chrom", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"Dorian", {0, 2, 3, 5, 7, 9, 10}},
        {"Phrygian", {0, 1, 3, 5, 7, 8, 10}},
        {"Lydian", {0, 2, 4, 6, 7, 9, 11}},
        {"Mixolyd", {0, 2, 4, 5, 7, 9, 10}},
        {"Locrian", {0, 1, 3, 5, 6, 8, 10}},
        {"Harm min", {0, 2, 3, 5, 7, 8, 11}},
        {"Mel min", {0, 2, 3, 5, 7, 9, 11}},
        {"Blues\xE2\x88\x92", {0, 3, 5, 6, 7, 10}},
        {"Blues+", {0, 2, 3, 4, 7, 9}},
        {"Whole", {0, 2, 4, 6, 8, 10}},
        {"Dim", {0, 2, 3, 5, 6, 8, 9, 11}},
        {"Aug", {0, 3, 4, 7, 8, 11}},
        {"Hirajoshi", {0, 2, 3, 7, 8}},
        {"In-sen", {0, 1, 5, 7, 10}},
        {"Iwato", {0, 1, 5, 6, 10}},
        {"Egyptian", {0, 2, 5, 7, 10}},
        {"Hung min", {0, 2, 3, 6, 7, 8, 11}},
        {"Phryg dom", {0, 1, 4, 5, 7, 8, 10}},
    };
    return scales;
}

// Entry 0 belongs to id kFirstCustomScaleId, entry 1 to the next id, and so on.
const std::vector<BuiltinScale>& CustomScales() {
    static const std::vector<BuiltinScale> scales = {
        {"CUSTOM 1", {0, 2, 4, 7, 11}},
        {"CUSTOM 2", {0, 3, 7, 10}},
        {"CUSTOM 3", {0, 2, 7, 9}},
        {"CUSTOM 4", {0, 1, 3, 7, 8}},
    };
    return scales;
}

// A root that is not an object, a missing key and a value that is not a number all give the
// fallback.
int IntegerOf(const json& root, const char* key, int fallback) {
    const auto it = root.is_object() ? root.find(key) : root.end();
    if (it == root.end() || !it->is_number()) {
        return fallback;
    }
    const double v = it->get<double>();
    // Truncates toward zero, so 5.9 reads as 5. The clamp comes before the cast because converting
    // an out-of-range double to int is undefined.
    return std::isfinite(v) ? int(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0)) : fallback;
}

// Notes over a number of periods of the interval list, without a Scala tuning.
std::vector<float> ScaleNotes(const std::vector<int>& intervals, int root, int periods) {
    // Gives periods * k + 1 notes, the last one closing the final octave. Intervals {0, 3, 7, 10}
    // with root 48 and one period give 48, 51, 55, 58, 60. The interval list must not be empty,
    // since k is a divisor.
    const int k = int(intervals.size());
    std::vector<float> notes;
    for (int i = 0; i <= periods * k; ++i) {
        // In double: a root note near the ends of the int range must not overflow.
        notes.push_back(float(double(intervals[std::size_t(i % k)]) + 12.0 * (i / k) + root));
    }
    return notes;
}

// Notes with a Scala tuning of d degrees, from the manager's pitches.
std::vector<float> TunedNotes(const TuningManager* manager, const std::vector<int>& intervals, int d,
                              int periods) {
    std::vector<float> notes;
    // Semitone intervals can index a tuning only if it has twelve degrees. With another count the
    // scale is ignored and consecutive degrees are played: d = 19 over two periods gives indices 0
    // to 38, while four periods would reach 76 and stop at 63. The root is not added here, because
    // the caller has already put it into the manager's reference.
    if (d == 12) {
        const int k = int(intervals.size());
        for (int i = 0; i <= periods * k; ++i) {
            notes.push_back(
                TuningManager::NoteToPitch(manager, intervals[std::size_t(i % k)] + 12 * (i / k)));
        }
    } else {
        const int last = std::min(periods * d, kMaxScalaNotes);
        for (int i = 0; i <= last; ++i) {
            notes.push_back(TuningManager::NoteToPitch(manager, i));
        }
    }
    return notes;
}

} // namespace

const std::vector<int>& BuiltinScaleIntervals(int id) {
    const auto& scales = BuiltinScales();
    if (id < 0 || id >= kBuiltinScaleCount) {
        return scales[2].intervals;
    }
    return scales[std::size_t(id)].intervals;
}

const char* ScaleLabel(int id) {
    if (id >= 0 && id < kBuiltinScaleCount) {
        return BuiltinScales()[std::size_t(id)].label;
    }
    if (id >= kFirstCustomScaleId && id < kFirstCustomScaleId + kCustomScaleCount) {
        return CustomScales()[std::size_t(id - kFirstCustomScaleId)].label;
    }
    return nullptr;
}

const std::vector<int>& CustomScaleDefaultIntervals(int id) {
    const int slot = id - kFirstCustomScaleId;
    return CustomScales()[std::size_t(slot >= 0 && slot < kCustomScaleCount ? slot : 0)].intervals;
}

std::vector<int> ScaleIntervalsForPatch(const json& root) {
    const int id = IntegerOf(root, "scaleID", kDefaultScaleId);
    if (id >= kFirstCustomScaleId && id < kFirstCustomScaleId + kCustomScaleCount) {
        std::vector<int> collected;
        // The root is known to be an object here: for anything else IntegerOf returns the default
        // id, which is not a custom one.
        const auto it = root.find("customScaleIntervals");
        if (it != root.end() && it->is_array()) {
            for (const json& element : *it) {
                if (IsWholeInt32(element)) {
                    const int v = int(element.get<double>());
                    if (v >= 0 && v <= 11) {
                        collected.push_back(v);
                    }
                }
            }
        }
        // The root degree is added to any usable list, so [7, 4, 7, 15] ends as 0, 4, 7: 15 is out
        // of range and the second 7 is a duplicate.
        if (!collected.empty()) {
            collected.push_back(0);
        }
        std::sort(collected.begin(), collected.end());
        collected.erase(std::unique(collected.begin(), collected.end()), collected.end());
        // A list holding nothing but the root, such as [0], counts as unset and gives the slot's
        // defaults.
        return collected.size() >= 2 ? collected : CustomScaleDefaultIntervals(id);
    }
    // Unknown ids are caught here because BuiltinScaleIntervals alone would answer with "Maj" and
    // not with the default scale.
    if (id < 0 || id >= kBuiltinScaleCount) {
        return BuiltinScaleIntervals(kDefaultScaleId);
    }
    return BuiltinScaleIntervals(id);
}

std::string Patch::ActiveScalaText() const {
    const json& root = Root();
    const auto state = root.find("hasHostTuningState");
    bool active = false;
    if (state != root.end()) {
        active =
            state->is_boolean() ? state->get<bool>() : (state->is_number() && state->get<double>() != 0.0);
    }
    if (!active) {
        return std::string();
    }
    // The patch's own text wins over the named bank entry. If neither gives a text, the result is
    // empty and callers treat the patch as untuned.
    std::string text = GetString("tuningCustomSclText");
    if (text.empty()) {
        const char* bankText = FindTuningBankText(GetString("tuningBankName").c_str());
        if (bankText != nullptr) {
            text = bankText;
        }
    }
    return text;
}

PitchContext Patch::BuildPitchContext(int periods) const {
    const int p = std::clamp(periods, 1, kMaxPeriods);
    const std::vector<int> intervals = ScaleIntervalsForPatch(Root());
    // Saturated: the float of the largest int32 lies just above the int range.
    const int root = int(std::clamp(double(std::trunc(GetFloat("rootNote"))), -2147483648.0, 2147483647.0));
    const std::string text = ActiveScalaText();
    // Texts that would give non-finite pitches count as no tuning.
    const int d = text.empty() ? 0 : ScalaTuningDegreeCount(text);

    PitchContext context;
    if (d >= 1) {
        TuningManager* manager = TuningManager::Create();
        TuningManager::LoadScala(manager, text.c_str());
        double refA4 = GetNumber("tuningRefA4");
        // Written as a negated range test so that NaN also falls back to 440.
        if (!(refA4 >= kMinRefA4 && refA4 <= kMaxRefA4)) {
            refA4 = kDefaultRefA4;
        }
        // The reference frequency is that of the root in equal temperament: root 57 with A4 at 440
        // gives 440 * 2^(-1) = 220.
        TuningManager::SetReference(manager, root, refA4 * std::exp2((double(root) - 69.0) / 12.0));
        const float base = TuningManager::NoteToPitch(manager, 0);
        std::vector<float> ladder;
        // Covers two periods below to two above index 0. Subtracting the base makes index 0
        // exactly 0.
        for (int i = -2 * d; i <= 2 * d; ++i) {
            ladder.push_back(TuningManager::NoteToPitch(manager, i) - base);
        }
        // Sorting by distance first makes the cut drop the offsets farthest from the root: d = 19
        // gives 77 entries, of which the 64 nearest stay. The second sort restores ascending
        // order.
        std::stable_sort(ladder.begin(), ladder.end(),
                         [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        if (ladder.size() > kMaxLadder) {
            ladder.resize(kMaxLadder);
        }
        std::sort(ladder.begin(), ladder.end());
        context.ladder = std::move(ladder);
        context.notes = TunedNotes(manager, intervals, d, p);
        context.droneNotes = TunedNotes(manager, intervals, d, kDronePeriods);
        // Both note lists have to be taken before this, since TunedNotes queries the manager.
        TuningManager::Destroy(manager);
        return context;
    }
    // Without a tuning the ladder stays empty unless this setting is 1. Five intervals give 4 * 5
    // + 1 = 21 offsets from -24 to 24; a twelve-note scale gives 49, still within the ladder
    // limit.
    if (GetNumber("particlesClock") == 1.0) {
        std::vector<float> ladder;
        for (const int off : {-24, -12, 0, 12}) {
            for (const int interval : intervals) {
                ladder.push_back(float(off + interval));
            }
        }
        ladder.push_back(24.0f);
        std::sort(ladder.begin(), ladder.end());
        ladder.erase(std::unique(ladder.begin(), ladder.end()), ladder.end());
        context.ladder = std::move(ladder);
    }
    context.notes = ScaleNotes(intervals, root, p);
    context.droneNotes = ScaleNotes(intervals, root, kDronePeriods);
    return context;
}

std::vector<float> Patch::GetScaleNotes(int periods) const {
    return BuildPitchContext(periods).notes;
}

std::vector<float> Patch::GetPitchLadder() const {
    // The number of periods only affects the notes, so the 2 has no influence on the ladder.
    return BuildPitchContext(2).ladder;
}

int Patch::GetTuningDegreeCount() const {
    const std::string text = ActiveScalaText();
    return text.empty() ? 0 : ScalaTuningDegreeCount(text);
}

// Does nothing without an engine. The ribbon moves only on request, to the first note of the list,
// which is the root when no tuning is active. An empty ladder is still passed on, with a count of
// 0.
void Patch::ApplyTuningToEngine(Engine* engine, bool resetRibbon) const {
    if (engine == nullptr) {
        return;
    }
    const PitchContext context = BuildPitchContext(2);
    if (resetRibbon && !context.notes.empty()) {
        engine_set_ribbon_pitch(engine, context.notes.front());
    }
    engine_set_tuning_pitches(engine, context.ladder.data(), int(context.ladder.size()));
    engine_set_auto_notes(engine, context.notes.data(), int(context.notes.size()));
    engine_set_drone_notes(engine, context.droneNotes.data(), int(context.droneNotes.size()));
}
