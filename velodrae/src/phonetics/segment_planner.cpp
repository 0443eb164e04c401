#include "phonetics/segment_planner.h"

#include "phonetics/articulatory_target.h"
#include "phonetics/consonant_gesture.h"
#include "phonetics/vowel_target_table.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velodrae::phonetics {
namespace {

constexpr double kLeadIn = 0.06;
constexpr double kEdgeGap = 0.08; // a lone vowel ramps as if its neighbours were this far away
constexpr double kAttackShare = 0.75;
constexpr double kReleaseShare = 0.4;
constexpr double kMinimumRamp = 0.03;
constexpr double kRampPad = 0.01;

constexpr double kStopWeight = 1.55;
constexpr double kNasalWeight = 1.55;
constexpr double kContinuantWeight = 1.3;
constexpr double kAffricateClosureWeight = 2.0;
constexpr double kAffricateReleaseWeight = 1.4;
constexpr double kAffricateSplit = 0.55;
constexpr double kAffricateReleaseGap = 0.008;
constexpr double kTapWeight = 2.8;
constexpr double kTrillTapWeight = 3.2;
constexpr double kTrillTapsPerSecond = 26.0;
constexpr double kTrillTapSeconds = 0.35 / 26.0;
constexpr double kMinTrillTaps = 2.0;
constexpr double kMaxTrillTaps = 4096.0; // keeps an absurd duration from overflowing the count
constexpr double kClusterOverlapMargin = 0.03;
constexpr double kClusterMaxDelay = 0.025;

constexpr double kVelumOpen = 0.45;
constexpr double kVelumLead = 0.02;

constexpr double kUnaspiratedDelay = 0.024 * 0.2;
constexpr double kUnaspiratedRamp = 0.02;
constexpr double kUnaspiratedLevel = 0.22;
constexpr double kAspiratedRamp = 0.045;
constexpr double kAspiratedLevel = 0.36;
constexpr double kAspirationOffset = 0.07 - 0.05;
constexpr double kAspirationBase = 0.05;
constexpr double kDefaultAspirationDelay = 0.05 * 0.4;

constexpr double kVoicedClosureLead = 0.01;
constexpr double kVoicedClosureWeight = 5.0;
constexpr double kVoicedClosureLarynx = -1.6; // cm, lowered
constexpr double kVoicedClosureRoot = 1.0;    // cm, advanced
// Widened fully, the pharynx narrows again from this long before the release, so that the vowel
// after it does not begin on a lowered larynx.
constexpr double kVoicedClosureEarly = 0.02;
constexpr double kFinalClosureLarynx = -1.0;
constexpr double kFinalClosureRoot = 0.6;

constexpr double kBreathLead = 0.04;
constexpr double kExhaleEnd = 0.1;
// Half the opening of an unaspirated stop: at 0.22 the glottis opened while the lungs still pressed,
// and the puff of air rang out as a 40 Hz thump and breath 25-35 dB under the vowel for 50 ms after
// every phrase, longest after a final consonant.
constexpr double kExhaleOpening = 0.11;

enum class ItemClass { kVowel, kConsonant, kSilent };

struct PlanItem {
    std::string symbol;
    std::optional<double> aspiration;
    std::optional<bool> aspirated;
    double start = 0.0;
    double end = 0.0;
    ItemClass kind = ItemClass::kSilent;
    ArticulatoryTarget vowel;
    std::optional<ConsonantEntry> consonant;
};

// Item i-2 supplies a slot: a consonant whose targets set it, or a curled-tip vowel that sets it.
bool supplies_slot(const PlanItem& item, std::uint8_t slot) {
    if (item.kind == ItemClass::kConsonant) {
        return item.consonant->targets[slot].has_value();
    }
    if (item.kind == ItemClass::kVowel) {
        return has_curled_tip(item.vowel) && item.vowel[slot].has_value();
    }
    return false;
}

// A stop after a stop further forward starts late when the consonant before supplies its gesture.
double stop_start(const std::vector<PlanItem>& items, size_t i) {
    const PlanItem& item = items[i];
    if (i < 2) {
        return item.start;
    }
    const PlanItem& previous = items[i - 1];
    if (previous.kind != ItemClass::kConsonant || previous.consonant->manner != kMannerStop) {
        return item.start;
    }
    const auto previous_place = place_code(previous.consonant->place);
    const auto place = place_code(item.consonant->place);
    if (!previous_place || !place || !(*previous_place < *place)) {
        return item.start;
    }
    for (std::uint8_t slot : item.consonant->gesture_slots) {
        if (!supplies_slot(items[i - 2], slot)) {
            return item.start;
        }
    }
    const double d = item.end - item.start;
    return item.start + std::min(std::max(d - kClusterOverlapMargin, 0.0), kClusterMaxDelay);
}

void push_constriction(const std::vector<PlanItem>& items, size_t i, const PlanSettings& settings,
                       ConsonantGestureWriter write, std::vector<Segment>& out) {
    const PlanItem& item = items[i];
    const ConsonantEntry& entry = *item.consonant;
    const double s = item.start;
    const double e = item.end;
    const double d = e - s;
    switch (entry.manner) {
    case kMannerStop:
        write(entry, entry, stop_start(items, i), e, kStopWeight, item.symbol, out);
        break;
    case kMannerNasal:
        write(entry, entry, s, e, kNasalWeight, item.symbol, out);
        break;
    case kMannerFricative:
    case kMannerApproximant:
    case kMannerLateral:
        write(entry, entry, s, e, kContinuantWeight, item.symbol, out);
        break;
    case kMannerAffricate: {
        const double split = s + kAffricateSplit * d;
        write(entry, entry, s, split, kAffricateClosureWeight, item.symbol, out);
        if (entry.release) {
            if (auto release = consonant_for_voice(*entry.release, settings.femaleness, settings.childness)) {
                write(entry, *release, split + kAffricateReleaseGap, e, kAffricateReleaseWeight, item.symbol,
                      out);
            }
        }
        break;
    }
    case kMannerTap:
        write(entry, entry, s, e, kTapWeight, item.symbol, out);
        break;
    case kMannerTrill: {
        const double rounded = std::floor(kTrillTapsPerSecond * d + 0.5);
        const int taps = static_cast<int>(std::clamp(rounded, kMinTrillTaps, kMaxTrillTaps));
        for (int j = 0; j < taps; ++j) {
            const double u = s + (static_cast<double>(j) / taps) * d;
            write(entry, entry, u, u + kTrillTapSeconds, kTrillTapWeight, item.symbol, out);
        }
        break;
    }
    default:
        break;
    }
}

bool is_unaspirated(const std::vector<PlanItem>& items, size_t i) {
    const PlanItem& item = items[i];
    if (item.aspirated) {
        return !*item.aspirated;
    }
    const bool vowel_follows = i + 1 < items.size() && items[i + 1].kind == ItemClass::kVowel;
    const bool after_s = i > 0 && items[i - 1].symbol == "s";
    return !vowel_follows || after_s;
}

void push_voicing(const std::vector<PlanItem>& items, size_t i, std::vector<Segment>& out) {
    const PlanItem& item = items[i];
    const ConsonantEntry& entry = *item.consonant;
    const double s = item.start;
    const double e = item.end;
    const double d = e - s;
    switch (entry.glottal) {
    case kGlottalH: {
        Segment segment = make_segment(s - 0.01, e, 0.03, 0.035, 5.0, "h");
        segment.targets[kGlottalOpening] = 0.33;
        out.push_back(segment);
        return;
    }
    case kGlottalStop: {
        Segment segment = make_segment(s, e, 0.012, 0.015, 8.0, "ʔ");
        segment.targets[kGlottalClosure] = 1.0;
        out.push_back(segment);
        return;
    }
    case kGlottalVoicedH: {
        Segment segment = make_segment(s, e, 0.03, 0.03, 5.0, "ɦ");
        segment.targets[kGlottalOpening] = 0.1;
        out.push_back(segment);
        return;
    }
    default:
        break;
    }
    const bool plosive = entry.manner == kMannerStop || entry.manner == kMannerAffricate;
    if (entry.voiceless && plosive) {
        double delay = kUnaspiratedDelay;
        double ramp = kUnaspiratedRamp;
        double level = kUnaspiratedLevel;
        if (!is_unaspirated(items, i)) {
            ramp = kAspiratedRamp;
            level = kAspiratedLevel;
            delay = item.aspiration ? std::max(*item.aspiration + kAspirationOffset - kAspirationBase, 0.0)
                                    : kDefaultAspirationDelay;
        }
        Segment segment = make_segment(s + 0.25 * d, e + delay, 0.035, ramp, 6.0, "aspiration");
        segment.targets[kGlottalOpening] = level;
        out.push_back(segment);
    } else if (entry.voiceless) {
        Segment segment = make_segment(s - 0.015, e + 0.005, 0.03, 0.03, 6.0, "voiceless");
        segment.targets[kGlottalOpening] = 0.3;
        out.push_back(segment);
    } else if (entry.manner == kMannerFricative) {
        Segment segment = make_segment(s, e, 0.03, 0.03, 3.0, "voiced frication");
        segment.targets[kGlottalOpening] = 0.035;
        out.push_back(segment);
    } else if (entry.manner == kMannerStop) {
        // The pharynx widens under a voiced closure, so the air from the glottis has room and the
        // voice goes on through it (the voice bar) instead of stalling as the pressure builds up.
        // Before a vowel larynx and root go to the ends of their ranges: at -1.0 and 0.6 a closure that
        // the tongue made early (after a high vowel) or that the jaw squeezed (closing behind it)
        // filled with air and fell silent within 25 ms. A final one keeps the smaller widening; the
        // full one burst as it released into the breath out.
        const bool vowel_follows = i + 1 < items.size() && items[i + 1].kind == ItemClass::kVowel;
        // A closure squeezed shorter than the early release keeps its start: an end before it would
        // make the weight jump.
        const double start = s - kVoicedClosureLead;
        const double end = vowel_follows ? std::max(e - kVoicedClosureEarly, start) : e;
        Segment segment = make_segment(start, end, 0.03, 0.03, kVoicedClosureWeight, "voice bar");
        segment.targets[kLarynx] = vowel_follows ? kVoicedClosureLarynx : kFinalClosureLarynx;
        segment.targets[kRoot] = vowel_follows ? kVoicedClosureRoot : kFinalClosureRoot;
        out.push_back(segment);
    }
}

double exhale_delay(const PlanItem& last) {
    if (last.kind != ItemClass::kConsonant) {
        return last.kind == ItemClass::kVowel ? 0.045 : 0.015;
    }
    switch (last.consonant->manner) {
    case kMannerNasal:
    case kMannerApproximant:
    case kMannerLateral:
    case kMannerTap:
    case kMannerTrill:
        return 0.045;
    default:
        return 0.015;
    }
}

} // namespace

std::optional<std::uint8_t> place_code(std::string_view place) {
    static constexpr std::array<std::string_view, 9> kPlaces = {"bilabial", "labiodental",  "dental",
                                                                "alveolar", "postalveolar", "retroflex",
                                                                "palatal",  "velar",        "uvular"};
    for (size_t i = 0; i < kPlaces.size(); ++i) {
        if (kPlaces[i] == place) {
            return static_cast<std::uint8_t>(i);
        }
    }
    return std::nullopt;
}

std::vector<Segment> plan_segments(const std::vector<Phone>& phones, const PlanSettings& settings,
                                   ConsonantGestureWriter write_gesture) {
    const ConsonantGestureWriter write = write_gesture != nullptr ? write_gesture : push_consonant_gesture;
    const double f = settings.femaleness;
    const double c = settings.childness;

    std::vector<PlanItem> items(phones.size());
    double t = settings.start_offset + kLeadIn;
    for (size_t i = 0; i < phones.size(); ++i) {
        PlanItem& item = items[i];
        const Phone& phone = phones[i];
        item.symbol = phone.symbol;
        item.aspiration = phone.aspiration;
        item.aspirated = phone.aspirated;
        // "ɚ" is sung as its stressed form and never aspirates.
        if (item.symbol == "ɚ") {
            item.symbol = "ɝ";
            item.aspiration.reset();
            item.aspirated.reset();
        }
        if (auto vowel = vowel_target_for_voice(item.symbol, f, c)) {
            item.kind = ItemClass::kVowel;
            item.vowel = *vowel;
        } else if (auto consonant = consonant_for_voice(item.symbol, f, c)) {
            item.kind = ItemClass::kConsonant;
            item.consonant = std::move(consonant);
        }
        const double duration = phone.duration.value_or(0.0);
        item.start = t;
        t += std::isfinite(duration) && duration > 0.0 ? duration : 0.0;
        item.end = t;
    }
    const double plan_end = t;

    std::vector<Segment> out;
    std::vector<size_t> vowels;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind == ItemClass::kVowel) {
            vowels.push_back(i);
        }
    }
    for (size_t k = 0; k < vowels.size(); ++k) {
        const PlanItem& item = items[vowels[k]];
        const double previous_end = k > 0 ? items[vowels[k - 1]].end : item.start - kEdgeGap;
        const double next_start = k + 1 < vowels.size() ? items[vowels[k + 1]].start : item.end + kEdgeGap;
        const double attack = std::max(kAttackShare * (item.start - previous_end), kMinimumRamp) + kRampPad;
        const double release = std::max(kReleaseShare * (next_start - item.end), kMinimumRamp) + kRampPad;
        Segment segment = make_segment(item.start, item.end, attack, release, 1.0, item.symbol);
        set_articulatory_targets(segment, item.vowel);
        out.push_back(segment);
    }

    for (size_t i = 0; i < items.size(); ++i) {
        const PlanItem& item = items[i];
        if (item.kind != ItemClass::kConsonant) {
            continue;
        }
        push_constriction(items, i, settings, write, out);
        if (item.consonant->nasal.value_or(false)) {
            Segment velum =
                make_segment(item.start - kVelumLead, item.end - kVelumLead, 0.05, 0.03, 4.0, "velum");
            velum.targets[kVelum] = kVelumOpen;
            out.push_back(velum);
        }
        push_voicing(items, i, out);
    }

    Segment breath = make_segment(settings.start_offset + kBreathLead, plan_end, 0.04,
                                  settings.sustain ? 0.07 : 0.05, 1.0, "breath");
    breath.targets[kBreath] = 1.0;
    out.push_back(breath);

    if (!settings.sustain && !items.empty()) {
        Segment exhale = make_segment(plan_end + exhale_delay(items.back()), plan_end + kExhaleEnd, 0.03,
                                      0.06, 6.0, "exhale");
        exhale.targets[kGlottalOpening] = kExhaleOpening;
        out.push_back(exhale);
    }
    return out;
}

} // namespace velodrae::phonetics
