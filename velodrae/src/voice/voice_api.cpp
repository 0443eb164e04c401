// The flat C interface of the package. Every value from the host is checked here, at the boundary:
// non-finite numbers never reach the voice's state.
#include <cmath>
#include <new>
#include <string>

#include "creatures/creature_catalogue.h"
#include "creatures/creature_voice.h"
#include "lib/denormal_guard.h"
#include "lib/voice_arena.h"
#include "phonetics/front_end.h"
#include "phonetics/vowel_target_table.h"
#include "velodrae.h"
#include "voice/voice_engine.h"

using velodrae::kBuiltinSyllableCount;
using velodrae::VoiceControls;

namespace {

// Rates outside this range are refused by voice_new: below it the oversampling factor and the
// decimator grow without bound, above it the airway would need thousands of sections.
constexpr double kMinSampleRate = 8000.0;
constexpr double kMaxSampleRate = 768000.0;
// Floor for voice_set_pitch: zero and negative requests are raised to it, so the voice is never
// handed a pitch at or below zero.
constexpr double kMinPitchHz = 1.0;
constexpr double kMaxSustain = 1.5;

// Indexed by the host's vowel number, so the order is part of the interface; the clamp in
// voice_set_sustained_vowel has to match its length.
constexpr const char* kSustainedVowels[] = {"ɑ", "i", "u", "ɛ", "o"};

void Apply(VoiceEngine* v, const VoiceControls& controls) {
    v->voice->ApplyControls(controls);
}

// An empty result leaves that control at its stored value, so a NaN in one argument is ignored
// while the other arguments of the same call still take effect.
std::optional<double> Finite(double x) {
    return std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
}

// which selects the list: 0 attack, 1 legato, anything else release. Null comes back only for a
// lyric slot when there are no lyric syllables; built-in slots are clamped to a row and so resolve
// to a list.
const velodrae::SegmentList* ListFor(const VoiceEngine* v, std::uint32_t slot, int which) {
    if (VoiceEngine::IsLyricSlot(slot)) {
        const velodrae::SyllableEntry* entry = v->LyricEntry(slot);
        if (entry == nullptr) {
            return nullptr;
        }
        return which == 0 ? &entry->attack_list : which == 1 ? &entry->legato_list : &entry->release_list;
    }
    const std::size_t row = std::size_t(VoiceEngine::BuiltinRow(slot));
    return which == 0 ? &v->attack_lists[row] : which == 1 ? &v->legato_lists[row] : &v->release_lists[row];
}

// Built-in rows lead by the same time for normal and legato starts.
float LeadMs(const VoiceEngine* v, std::uint32_t slot, bool legato) {
    if (VoiceEngine::IsLyricSlot(slot)) {
        const velodrae::SyllableEntry* entry = v->LyricEntry(slot);
        return entry == nullptr ? 0.0f : legato ? entry->legato_lead_ms : entry->lead_ms;
    }
    return velodrae::BuiltinSyllables()[std::size_t(VoiceEngine::BuiltinRow(slot))].lead_ms;
}

void Trigger(VoiceEngine* v, std::uint32_t slot, bool legato) {
    const velodrae::SegmentList* list = ListFor(v, slot, legato ? 1 : 0);
    // Leaving before the cancels means that a slot with no list lets the current sound go on
    // unchanged.
    if (list == nullptr) {
        return;
    }
    const double now = v->voice->ScoreTime();
    velodrae::Score& score = v->voice->score();
    // The cancels come before Load, so they act on what the score already holds and not on the
    // segments about to be appended. Layer 102 is included because the release lists live there,
    // and a release still sounding would overlap the new syllable.
    score.CancelLayer(100.0, now);
    score.CancelLayer(101.0, now);
    score.CancelLayer(102.0, now);
    v->Load(*list);
    // Zero starts the fade envelope that VoiceEngine::Render applies. A legato start leaves the
    // counter alone: joined syllables get no gap, and an envelope already running carries on.
    if (!legato) {
        v->retrigger = 0;
    }
}

} // namespace

extern "C" {

VoiceEngine* voice_new(double sample_rate, double femaleness, double childness, const char* lyric_utf8) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(sample_rate >= kMinSampleRate && sample_rate <= kMaxSampleRate)) {
        return nullptr;
    }
    const std::string_view text = lyric_utf8 != nullptr ? std::string_view(lyric_utf8) : std::string_view();
    try {
        // The shared tables first, so that none of them is made in this voice's arena.
        velodrae::phonetics::force_phonetics_tables();
        velodrae::force_creature_tables();
        auto arena = std::make_unique<velodrae::VoiceArena>();
        VoiceEngine* voice = nullptr;
        {
            // The scope covers only the construction. If the constructor throws, the scope ends
            // first and the arena is freed after it.
            const velodrae::VoiceArena::Scope scope(*arena);
            voice = new VoiceEngine(sample_rate, femaleness, childness, text);
        }
        // Moving the pointer does not move the arena itself, so storage handed out during
        // construction stays where it is.
        voice->arena = std::move(arena);
        return voice;
    } catch (const std::bad_alloc&) {
        throw; // out of memory ends the process: no half-built voice is returned
    } catch (...) {
        return nullptr; // nothing may cross the C boundary
    }
}

void voice_free(VoiceEngine* voice) {
    delete voice;
}

// Depends only on the blend fixed at creation, not on the pitch set since.
double voice_natural_pitch(const VoiceEngine* voice) {
    return velodrae::natural_pitch_hz(voice->femaleness, voice->childness);
}

void voice_render(VoiceEngine* voice, float* out, int32_t count) {
    if (out != nullptr && count > 0) {
        const velodrae::DenormalGuard guard;
        voice->Render(out, count);
    }
}

void voice_set_pitch(VoiceEngine* voice, double hz) {
    if (std::isfinite(hz)) {
        VoiceControls c;
        c.pitch_hz = std::max(hz, kMinPitchHz);
        Apply(voice, c);
    }
}

void voice_set_glide(VoiceEngine* voice, double seconds) {
    VoiceControls c;
    c.glide_s = Finite(seconds);
    Apply(voice, c);
}

void voice_set_pressure(VoiceEngine* voice, double cm_h2o) {
    VoiceControls c;
    c.pressure_cmh2o = Finite(cm_h2o);
    Apply(voice, c);
}

void voice_set_expression(VoiceEngine* voice, double breathiness, double tension, double vibrato_cents) {
    VoiceControls c;
    c.breathiness = Finite(breathiness);
    c.tension = Finite(tension);
    c.vibrato_cents = Finite(vibrato_cents);
    Apply(voice, c);
}

void voice_set_vibrato_rate(VoiceEngine* voice, double hz) {
    VoiceControls c;
    c.vibrato_hz = Finite(hz);
    Apply(voice, c);
}

void voice_set_sustain(VoiceEngine* voice, double level) {
    if (!std::isfinite(level)) {
        return;
    }
    // The request is kept as given while the voices get the clamped level: 2.0 is stored as 2.0
    // but sung at 1.5.
    voice->sustain_request = level;
    const double clamped = std::clamp(level, 0.0, kMaxSustain);
    voice->voice->SetSustainLevel(clamped);
    if (voice->creature) {
        voice->creature->SetSustain(clamped);
    }
}

void voice_set_sustained_vowel(VoiceEngine* voice, int32_t vowel) {
    // Out-of-range numbers go to the nearest end: -1 selects the first vowel, 7 the last.
    const int index = std::clamp(vowel, 0, 4);
    const auto target = velodrae::phonetics::vowel_target_for_voice(kSustainedVowels[index],
                                                                    voice->femaleness, voice->childness);
    if (!target) {
        return;
    }
    for (int i = 0; i < velodrae::kArticulatorCount; ++i) {
        const auto& value = (*target)[std::size_t(i)];
        // Articulators for which the vowel gives no value keep their present neutral position.
        if (value && std::isfinite(*value)) {
            voice->voice->SetNeutral(i, *value);
        }
    }
}

void voice_trigger_phrase(VoiceEngine* voice, uint32_t slot) {
    Trigger(voice, slot, false);
}

void voice_trigger_phrase_legato(VoiceEngine* voice, uint32_t slot) {
    Trigger(voice, slot, true);
}

// Unlike Trigger, this leaves layer 102 alone, the layer its own closing segments are loaded on.
// The cancels happen even when the slot has no release list, so the syllable is still let go.
void voice_release_phrase(VoiceEngine* voice, uint32_t slot) {
    const double now = voice->voice->ScoreTime();
    velodrae::Score& score = voice->voice->score();
    score.CancelLayer(100.0, now);
    score.CancelLayer(101.0, now);
    const velodrae::SegmentList* list = ListFor(voice, slot, 2);
    if (list != nullptr && !list->empty()) {
        voice->Load(*list);
    }
}

void voice_trigger_row(VoiceEngine* voice, uint32_t row) {
    // Out-of-range rows are ignored here, not clamped as slots are, and nothing already in the
    // score is cancelled.
    if (row < uint32_t(kBuiltinSyllableCount)) {
        voice->Load(voice->hold_lists[row]);
    }
}

float voice_phrase_lead_ms(const VoiceEngine* voice, uint32_t slot) {
    return LeadMs(voice, slot, false);
}

float voice_phrase_lead_ms_legato(const VoiceEngine* voice, uint32_t slot) {
    return LeadMs(voice, slot, true);
}

// Reading resets the energy sums, so the levels cover the time since the previous call; a second
// reader would take part of the first one's data.
void voice_telemetry(VoiceEngine* voice, VoiceTelemetry* out) {
    if (out != nullptr) {
        voice->FillTelemetry(out);
    }
}

int32_t voice_phrase_count(const VoiceEngine* voice) {
    return int32_t(voice->syllables.size());
}

uint32_t voice_phrase_id(const VoiceEngine* voice, int32_t index) {
    // A negative index is treated as 0. Past the end, or with no lyric, the result is 4294967295
    // as the mark for no syllable.
    const std::size_t i = std::size_t(std::max(index, 0));
    return i < voice->syllables.size() ? voice->syllables[i].id : ~uint32_t(0);
}

} // extern "C"
