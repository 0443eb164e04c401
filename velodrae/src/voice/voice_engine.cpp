/*
 * Prepares everything a singer can be asked to sing when the engine is built, then plays it by
 * copying. The constructor turns the built-in rows and the lyric text into attack, legato and
 * release segment lists, timed relative to their trigger. Load shifts such a list to the current
 * score time and appends it to the voice's score, which Render then sings in sub-blocks, with
 * beats scheduled between them and a fade envelope laid over the result after a retrigger.
 * FillTelemetry condenses what rendering has accumulated into a snapshot and resets the energy
 * sums.
 */
#include "voice/voice_engine.h"

#include <cmath>
#include <limits>

#include "creatures/creature_catalogue.h"
#include "creatures/creature_voice.h"
#include "lib/voice_math.h"
#include "phonetics/front_end.h"
#include "phonetics/sung_syllable.h"

namespace velodrae {
namespace {

constexpr double kHoldStart = 0.02;    // attack of a hold list's segments
constexpr double kLegatoAttack = 0.03; // breath attack of a legato start
// Upper limit, in seconds, on the lead time added for singing the previous syllable's tail.
constexpr double kMaxLegatoExtra = 0.25;
// A diphthong's glide sung at the start of the next syllable: the cancelled hold fades over its first
// 40 ms and the next onset closes in on its end, so it is given longer than the release's glide.
constexpr double kJoinedGlideSeconds = 0.1;
// These three are end points counted from the trigger, not durations: the fade-out runs from 0 to
// 3 ms, the silence from 3 to 12 ms and the fade-in from 12 to 30 ms. They must stay in rising
// order, because Render divides by the differences.
constexpr int kRetriggerFadeOutMs = 3;
constexpr int kRetriggerSilentMs = 12;
constexpr int kRetriggerFadeInMs = 30;
constexpr std::size_t kCapture = 256;
// Fricative onsets keep their full length: their lead times (85-100 ms) already allow for it, and at
// 0.6 of it the constriction closed only as the vowel began, so the hiss was a 50 ms gap.
constexpr double kFricativeTimeScale = 1.0;

struct OnsetClass {
    TimingRow timing;
    float lead_ms;
    bool plosive;
};

// Only the first phone of the onset decides, so a cluster starting with "s" is timed as a
// fricative even if a "t" follows. A syllable that starts with its vowel gets the shortest lead,
// 50 ms.
OnsetClass ClassifyOnset(const phonetics::LyricSyllable& s) {
    if (s.onset.empty() || s.onset.front().symbol.empty()) {
        return {{1.0, 0.0, 0.0, 0.0, 1.0}, 50.0f, false};
    }
    const std::string& first = s.onset.front().symbol;
    if (first == "k" || first == "p" || first == "t" || first == "tʃ") {
        return {{0.8, 0.03, 0.01, 0.02, 0.8}, 95.0f, true};
    }
    if (first == "f" || first == "h" || first == "s" || first == "ʃ" || first == "θ") {
        return {{kFricativeTimeScale, 0.0, 0.0, 0.0, 1.0}, 95.0f, false};
    }
    return {{1.0, 0.04, 0.02, 0.0, 1.0}, 75.0f, false};
}

// A finished list in the voice's storage, and back as a working copy.
SegmentList Kept(const std::vector<Segment>& list) {
    return SegmentList(list.begin(), list.end());
}
std::vector<Segment> Working(std::span<const Segment> list) {
    return std::vector<Segment>(list.begin(), list.end());
}

std::vector<Segment> OnLayer(std::vector<Segment> list, double layer) {
    for (Segment& s : list) {
        s.layer = layer;
    }
    return list;
}

// Joined to the syllable before: the breath is already there.
std::vector<Segment> LegatoRule(std::vector<Segment> list) {
    for (Segment& s : list) {
        if (s.has_target(kTargetBreath)) {
            // A breath that would start after the trigger is pulled back to it; one that already
            // starts earlier keeps its time.
            s.start = std::min(s.start, 0.0);
            s.attack = kLegatoAttack;
        }
    }
    return list;
}

// Earliest start of a vowel hold (end past 1 s, no abduction or breath).
double VowelOnset(std::span<const Segment> list) {
    // With no hold in the list this maximum is returned, and the caller's limits on the difference
    // have to absorb it.
    double v = std::numeric_limits<double>::max();
    for (const Segment& s : list) {
        if (s.end > 1.0 && !s.has_target(kTargetAbduction) && !s.has_target(kTargetBreath)) {
            v = std::min(v, s.start);
        }
    }
    return v;
}

phonetics::SingContext Context(double f, double c) {
    phonetics::SingContext context;
    context.femaleness = f;
    context.childness = c;
    context.layer = phonetics::kSyllableLayer;
    return context;
}

} // namespace

// Slots 0 to 15 and the rows of voice_trigger_row index this table directly, so reordering it
// changes what each number sings.
const std::array<BuiltinSyllable, kBuiltinSyllableCount>& BuiltinSyllables() {
    static const std::array<BuiltinSyllable, kBuiltinSyllableCount> rows = {{
        {"l", "ɑ", "ɑ", {1.0, 0.04, 0.02, 0.0, 1.0}, 80.0f},
        {"d", "ɑ", "ɑ", {1.0, 0.04, 0.02, 0.0, 1.0}, 65.0f},
        {"d", "oʊ", "o", {1.0, 0.04, 0.02, 0.0, 1.0}, 65.0f},
        {"s", "oʊ", "o", {kFricativeTimeScale, 0.0, 0.0, 0.0, 1.0}, 100.0f},
        {"f", "ɑ", "ɑ", {kFricativeTimeScale, 0.0, 0.0, 0.0, 1.0}, 95.0f},
        {"m", "i", "i", {1.0, 0.04, 0.02, 0.0, 1.0}, 70.0f},
        {"ɹ", "eɪ", "ɛ", {1.0, 0.04, 0.02, 0.0, 1.0}, 65.0f},
        {"t", "i", "i", {0.6, 0.03, 0.01, 0.015, 0.6}, 85.0f},
        {"n", "ɑ", "ɑ", {1.0, 0.04, 0.02, 0.0, 1.0}, 80.0f},
        {"h", "ɑ", "ɑ", {kFricativeTimeScale, 0.0, 0.0, 0.0, 1.0}, 85.0f},
        {"d", "u", "u", {1.0, 0.04, 0.02, 0.0, 1.0}, 65.0f},
        {"b", "ɑ", "ɑ", {1.0, 0.04, 0.02, 0.0, 1.0}, 65.0f},
        {"tɹ", "ɑ", "ɑ", {1.0, 0.02, 0.01, 0.03, 1.3}, 100.0f},
        {"p", "ɑ", "ɑ", {0.8, 0.04, 0.02, 0.015, 1.0}, 110.0f},
        {"j", "ɑ", "ɑ", {1.0, 0.04, 0.02, 0.0, 1.0}, 80.0f},
        {"h", "eɪ", "ɛ", {kFricativeTimeScale, 0.0, 0.0, 0.0, 1.0}, 85.0f},
    }};
    return rows;
}

double natural_pitch_hz(double femaleness, double childness) {
    // Male, female and child, in the order of the voice weights.
    constexpr std::array<double, phonetics::kVoiceTypeCount> kPitchHz = {110.0, 205.0, 260.0};
    const phonetics::VoiceWeights weights = phonetics::voice_weights(femaleness, childness);
    // A pure voice returns its table value exactly, without the rounding of a trip through log and
    // exp.
    if (const auto single = weights.single()) {
        return kPitchHz[std::size_t(*single)];
    }
    const auto [wm, wf, wc] = weights.weight;
    // Blending logarithms gives equal musical steps: half male and half female is the square root
    // of 110 x 205, about 150 Hz, where a plain average would give 157.5.
    return std::exp(wm * std::log(kPitchHz[0]) + wf * std::log(kPitchHz[1]) + wc * std::log(kPitchHz[2]));
}

} // namespace velodrae

using namespace velodrae;

VoiceEngine::VoiceEngine(double sampleRate, double f, double c, std::string_view lyric)
    : rate(sampleRate), femaleness(phonetics::clamp_voice_value(f)),
      childness(phonetics::clamp_voice_value(c)), beat(femaleness, childness) {
    phonetics::force_phonetics_tables();
    // The creature models' tables, so that a creature voice never builds one later.
    force_creature_tables();
    // Picks the smallest whole factor that puts the internal rate above 60 kHz: 48000 gives 2 (96
    // kHz), 8000 gives 8 (64 kHz), and 96000 stays at 1.
    const int oversampling = std::max(1, int(std::floor(60000.0 / sampleRate)) + 1);
    // The voice of the blended preset with the default controls, singing at its natural pitch.
    voice = std::make_unique<HumanVoice>(sampleRate, BlendHumanPreset(femaleness, childness), oversampling);
    VoiceControls controls;
    controls.pitch_hz = natural_pitch_hz(femaleness, childness);
    voice->ApplyControls(controls);
    voice->SetSustainLevel(0.0);
    // Load never pushes more than this many segments, so the reserve made here keeps triggers from
    // allocating.
    scratch.reserve(kTriggerScratch);

    for (int row = 0; row < kBuiltinSyllableCount; ++row) {
        const BuiltinSyllable& b = BuiltinSyllables()[std::size_t(row)];
        const phonetics::BuiltinSyllablePlan plan = phonetics::plan_builtin_syllable(
            {b.onset, b.vowel, b.sustained_vowel, b.timing.vot_s}, femaleness, childness);
        // The closing part serves twice: as the reference for finishing the attack list and, moved
        // to its own layer, as the release list.
        const std::vector<Segment> reference = filter_reference_plan(plan.closing);
        attack_lists[std::size_t(row)] =
            Kept(finish_phrase_score(score_from_plan(plan.attack, b.timing), reference));
        release_lists[std::size_t(row)] = Kept(OnLayer(reference, kReleaseLayer));
        legato_lists[std::size_t(row)] = Kept(LegatoRule(Working(attack_lists[std::size_t(row)])));
        for (const Segment& s : attack_lists[std::size_t(row)]) {
            // Segments lasting past 1 s are the sustained ones. The hold list keeps only these and
            // starts them at once, so the row sounds without its onset; shorter gestures are left
            // out.
            if (s.end > 1.0) {
                Segment hold = s;
                hold.start = 0.0;
                hold.attack = kHoldStart;
                hold_lists[std::size_t(row)].push_back(hold);
            }
        }
    }

    if (phonetics::has_lyric_text(lyric)) {
        const std::vector<phonetics::NumberedSyllable> parsed =
            phonetics::parse_lyric_text(lyric, kMaxLyricSyllables);
        const std::size_t v = parsed.size();
        syllables.reserve(v);
        for (std::size_t k = 0; k < v; ++k) {
            phonetics::LyricSyllable syllable = parsed[k].syllable;
            const OnsetClass onset = ClassifyOnset(syllable);
            if (onset.plosive) {
                for (phonetics::Phone& phone : syllable.onset) {
                    // An onset led by "tʃ" is timed as a plosive but that phone keeps its own
                    // aspiration. A "t" after "s" is not reached at all, since the class comes
                    // from the first phone.
                    if (phone.symbol == "k" || phone.symbol == "p" || phone.symbol == "t") {
                        phone.aspiration = 0.02;
                    }
                }
            }
            // The vowel alone, closed as at the end of a word, is the reference that the attack
            // and legato lists are finished against.
            phonetics::LyricSyllable nucleus;
            nucleus.nucleus = syllable.nucleus;
            nucleus.last_in_word = true;
            const std::vector<Segment> reference =
                filter_reference_plan(phonetics::plan_reference_syllable(nucleus, femaleness, childness));
            phonetics::LyricSyllable sung = syllable;
            // The attack stops at the held vowel. The coda is sung later, either by this
            // syllable's release list or at the start of the next syllable's legato list.
            sung.coda.clear();
            sung.last_in_word = false;

            SyllableEntry entry;
            entry.lead_ms = onset.lead_ms;
            entry.id = parsed[k].word;
            entry.attack_list = Kept(finish_phrase_score(
                score_from_plan(phonetics::sing_syllable(sung, Context(femaleness, childness)), onset.timing),
                reference));
            // The lyric is treated as a loop, as LyricEntry does: the first syllable joins on to
            // the last, and a lone syllable to itself. Adding v first keeps the unsigned index
            // from wrapping at k = 0.
            const phonetics::LyricSyllable& before = parsed[(k + v - 1) % v].syllable;
            // A joined syllable first sings the closing part of the one before: its coda, and the
            // glide of a diphthong, which otherwise would never be heard in legato.
            if (!phonetics::syllable_tail(before, femaleness, childness).empty()) {
                phonetics::LyricSyllable previous;
                previous.nucleus = before.nucleus;
                previous.coda = before.coda;
                previous.last_in_word = true;
                phonetics::SingContext context = Context(femaleness, childness);
                context.previous = previous;
                context.glide_seconds = kJoinedGlideSeconds;
                entry.legato_list = Kept(LegatoRule(finish_phrase_score(
                    score_from_plan(phonetics::sing_syllable(sung, context), onset.timing), reference)));
                // The sung tail delays the vowel, so the lead grows by that delay: a vowel at 0.18
                // s instead of 0.08 s adds 100 ms, making a 75 ms lead 175 ms. The limits also
                // cover a list with no hold, for which VowelOnset returns a huge number: the extra
                // then stays between 0 and 250 ms.
                const double extra =
                    std::min(kMaxLegatoExtra,
                             std::max(0.0, VowelOnset(entry.legato_list) - VowelOnset(entry.attack_list)));
                entry.legato_lead_ms = entry.lead_ms + float(1000.0 * extra);
            } else {
                // With no tail to sing, the vowel falls where it does in the attack list, so the
                // lead is the same and only the breath differs.
                entry.legato_list = Kept(LegatoRule(Working(entry.attack_list)));
                entry.legato_lead_ms = entry.lead_ms;
            }
            phonetics::LyricSyllable closing = nucleus;
            closing.coda = syllable.coda;
            entry.release_list = Kept(OnLayer(
                filter_reference_plan(phonetics::plan_reference_syllable(closing, femaleness, childness)),
                kReleaseLayer));
            syllables.push_back(std::move(entry));
        }
    }

    // The buffers get their final size here, because FillTelemetry writes them by index and never
    // grows them. They must therefore be ready before the call below, which gives the telemetry
    // member its first contents.
    flow_capture.assign(kCapture, 0.0f);
    area_capture.assign(kCapture, 0.0f);
    section_levels.assign(voice->telemetry().section_energy.size(), 0.0);
    FillTelemetry(&telemetry);
}

// The prepared list stays untouched; the shifted copies go through scratch, so the list passed in
// must not be a view of scratch, which is cleared first. Segments past the scratch capacity are
// dropped.
void VoiceEngine::Load(std::span<const Segment> list) {
    scratch.clear();
    const double now = voice->ScoreTime();
    for (std::size_t i = 0; i < list.size() && i < kTriggerScratch; ++i) {
        Segment s = list[i];
        s.start += now;
        s.end += now;
        scratch.push_back(s);
    }
    voice->score().Append(scratch);
}

const SyllableEntry* VoiceEngine::LyricEntry(std::uint32_t slot) const {
    if (syllables.empty()) {
        return nullptr;
    }
    // Slots past the last syllable wrap round, so a host can simply count upwards: with 3
    // syllables, slot 1004 gives index 4 and so syllable 1. The slot must be at least
    // kLyricSlotBase, which callers check with IsLyricSlot, or the unsigned subtraction wraps.
    std::size_t index = std::size_t(slot - kLyricSlotBase);
    if (index >= syllables.size()) {
        index %= syllables.size();
    }
    return &syllables[index];
}

// Defined here because the header only declares CreatureVoice, and deleting it through its
// unique_ptr needs the full type.
VoiceEngine::~VoiceEngine() = default;

void VoiceEngine::Render(float* out, int n) {
    if (n <= 0) {
        return;
    }
    // Sub-blocks end on multiples of 128 samples since creation, so beats are scheduled at the same
    // samples whatever the call sizes.
    constexpr std::uint64_t kBeatBlock = 128;
    for (int done = 0; done < n;) {
        // The first piece only fills up the block already begun: with sample_count at 100 and n =
        // 256, the pieces are 28, 128 and 100 samples.
        const int length =
            int(std::min<std::uint64_t>(kBeatBlock - sample_count % kBeatBlock, std::uint64_t(n - done)));
        if (creature) {
            creature->Render(out + done, length);
        } else {
            // Only a piece that starts on a block boundary schedules beats, so a block split over
            // two calls is not scheduled twice.
            if (sample_count % kBeatBlock == 0 && beat.Active()) {
                beat.Schedule(voice->ScoreTime(), phonetics::beatbox_sounds(), voice->score());
            }
            voice->Render(out + done, length);
        }
        sample_count += std::uint64_t(length);
        done += length;
    }
    if (retrigger == kNoRetrigger) {
        return;
    }
    // Fade the old sound out, hold a short silence, fade the new syllable in.
    const std::uint64_t fadeOut = std::uint64_t(kRetriggerFadeOutMs * rate / 1000.0);
    const std::uint64_t silent = std::uint64_t(kRetriggerSilentMs * rate / 1000.0);
    const std::uint64_t fadeIn = std::uint64_t(kRetriggerFadeInMs * rate / 1000.0);
    for (int i = 0; i < n; ++i) {
        const std::uint64_t k = retrigger;
        // The counter carries the envelope across calls of any size. Once it has run out, the rest
        // of the buffer is left at full gain.
        if (k >= fadeIn) {
            retrigger = kNoRetrigger;
            break;
        }
        float gain;
        if (k < fadeOut) {
            gain = float(1.0 - double(k) / double(fadeOut));
        } else if (k < silent) {
            gain = 0.0f;
        } else {
            // A raised cosine climbs from 0 to 1 with no corner at either end; at 48 kHz it passes
            // 0.5 at sample 1008, halfway from 576 to 1440.
            gain = float(0.5 - 0.5 * std::cos(kPi * double(k - silent) / double(fadeIn - silent)));
        }
        out[i] *= gain;
        ++retrigger;
    }
    // A buffer can end exactly on the envelope's last sample, in which case the loop never reaches
    // its own end test.
    if (retrigger != kNoRetrigger && retrigger >= fadeIn) {
        retrigger = kNoRetrigger;
    }
}

void VoiceEngine::FillTelemetry(VoiceTelemetry* out) {
    VoiceTelemetryAccumulators& t = voice->telemetry();
    const HumanAirway& airway = voice->airway();
    const int P = airway.PharynxCount();
    const int O = airway.OralCount();

    // At least 1, since the constructor calls this before anything has been rendered and the count
    // is still zero.
    const double sectionCount = double(std::max<std::uint64_t>(t.section_count, 1));
    for (std::size_t i = 0; i < t.section_energy.size(); ++i) {
        section_levels[i] = std::sqrt(t.section_energy[i] / sectionCount);
        t.section_energy[i] = 0.0;
    }
    t.section_count = 0;

    constexpr int kRing = VoiceTelemetryAccumulators::kRingSize;
    constexpr int kCycles = VoiceTelemetryAccumulators::kCycleRing;
    // By default the window is the 1024 samples before the write position. Adding the ring size
    // keeps the index from going negative: position 100 gives 3172.
    int start = (t.ring_position - 1024 + kRing) % kRing;
    int span = 1024;
    const std::uint64_t c = t.cycle_count;
    // When voiced, the window is instead the two cycles between the newest recorded start and the
    // one two before it. Three starts must exist, which also keeps c - 3 from wrapping below zero.
    if (c > 2 && voice->glottis().Gate() > 0.2) {
        const int last = t.cycle_starts[std::size_t((c - 1) % kCycles)];
        const int first = t.cycle_starts[std::size_t((c - 3) % kCycles)];
        // The distance is taken round the ring: a last start at 50 and a first at 4000 are 146
        // samples apart, not -3950. Distances outside the range below fall back to the default
        // window.
        const int cycles = ((last - first) % kRing + kRing) % kRing;
        if (cycles >= 9 && cycles <= 2047) {
            start = first;
            span = cycles;
        }
    }
    for (std::size_t k = 0; k < kCapture; ++k) {
        // Any window length is spread over the same 256 points by picking samples, so two cycles
        // fill the picture at every pitch: for a span of 400, point 128 reads 200 samples after
        // the start.
        const std::size_t at = std::size_t((start + int(k * std::size_t(span) / kCapture)) % kRing);
        flow_capture[k] = t.flow_ring[at];
        area_capture[k] = t.area_ring[at];
    }
    const double rms = std::sqrt(t.output_energy / double(std::max<std::uint64_t>(t.output_count, 1)));
    t.output_energy = 0.0;
    t.output_count = 0;

    const int pharynx = std::min(P, VELODRAE_TELEMETRY_SECTIONS);
    // The pharynx takes its places first; if the record is too small for both, oral sections are
    // cut from the end.
    const int sections = std::min(pharynx + O, VELODRAE_TELEMETRY_SECTIONS);
    out->section_count = std::uint32_t(sections);
    out->pharynx_count = std::uint32_t(pharynx);
    out->pharynx_length_cm = float(airway.PharynxLength());
    out->oral_length_cm = float(airway.OralLength());
    out->f0_hz = float(voice->glottis().LastEffectiveF0());
    out->voicing_gate = float(voice->glottis().Gate());
    out->output_rms = float(rms);
    const Network& net = airway.network();
    for (int i = 0; i < VELODRAE_TELEMETRY_SECTIONS; ++i) {
        float area = 0.0f;
        float level = 0.0f;
        if (i < pharynx) {
            area = float(net.Area(airway.Pharynx().first_section + i));
        } else if (i < sections) {
            area = float(net.Area(airway.Oral().first_section + (i - pharynx)));
        }
        // Entries past the last section are written as zero, so nothing from the caller's earlier
        // contents remains.
        if (i < sections) {
            // Levels run over the pharynx sections, then the oral ones, like the areas.
            const int source = i < pharynx ? i : P + (i - pharynx);
            level = float(section_levels[std::size_t(source)]);
        }
        out->areas[i] = area;
        out->levels[i] = level;
    }
    for (int i = 0; i < VELODRAE_TELEMETRY_WAVE; ++i) {
        const std::size_t point = std::size_t(i) * kCapture / VELODRAE_TELEMETRY_WAVE;
        out->flow_wave[i] = flow_capture[point];
        out->area_wave[i] = area_capture[point];
    }
}
