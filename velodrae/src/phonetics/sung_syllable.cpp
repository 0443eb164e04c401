/*
 * Builds timed phone lists from lyric syllables and passes them to plan_segments. A sung syllable
 * is planned as the closing part of the one before, its own onset and a long nucleus. Its own
 * closing part is left out: that is planned when the syllable comes back as the previous one, or
 * alone through plan_reference_syllable. Both routes share the two phone-list helpers, which give
 * each phone a duration, since the planner lays items end to end by duration.
 */
#include "phonetics/sung_syllable.h"

#include "phonetics/consonant_inventory.h"
#include "phonetics/vowel_target_table.h"

namespace velodrae::phonetics {
namespace {

constexpr double kConsonantShare = 0.7;
constexpr double kUnknownConsonantSeconds = 0.049;
// The nucleus is planned long; the voice cuts it at the release or the next syllable.
constexpr double kHeldNucleusSeconds = 30.0;
// The planner adds its 0.06 s lead-in to this, so the first phone starts at 0.015 s and the breath
// reaches full level at -0.005 s.
constexpr double kPlanStartOffset = -0.045;
constexpr std::uint8_t kPrimaryStress = 1;

Phone vowel_item(const std::string& symbol, double duration, const Phone& nucleus) {
    Phone item;
    item.symbol = symbol;
    item.duration = duration;
    item.stress = kPrimaryStress;
    item.nasalized = nucleus.nasalized;
    item.breathy = nucleus.breathy;
    return item;
}

} // namespace

std::vector<Phone> consonant_items(const std::vector<Phone>& phones, double femaleness, double childness) {
    std::vector<Phone> items;
    items.reserve(phones.size());
    for (const Phone& phone : phones) {
        Phone item;
        item.symbol = phone.symbol;
        const auto entry = consonant_for_voice(phone.symbol, femaleness, childness);
        // The phone's own duration is not used. An entry of 0.1 s gives 0.07 s, and a symbol
        // without an entry still takes up time, so the phones after it are shifted.
        item.duration = entry ? kConsonantShare * entry->duration : kUnknownConsonantSeconds;
        item.aspiration = phone.aspiration;
        item.aspirated = phone.aspirated;
        item.palatalized = phone.palatalized;
        item.breathy = phone.breathy;
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<Phone> syllable_tail(const LyricSyllable& syllable, double femaleness, double childness,
                                 double glide_seconds) {
    std::vector<Phone> items;
    const auto parts = diphthong_parts(syllable.nucleus.symbol);
    // The size test matters because "ɚ" has a row with a single part: it adds no glide, while "aɪ"
    // adds "ɪ".
    if (parts && parts->size() == 2) {
        items.push_back(vowel_item(std::string((*parts)[1]), glide_seconds, syllable.nucleus));
    }
    auto coda = consonant_items(syllable.coda, femaleness, childness);
    items.insert(items.end(), coda.begin(), coda.end());
    return items;
}

std::vector<Segment> sing_syllable(const LyricSyllable& syllable, const SingContext& context,
                                   ConsonantGestureWriter write_gesture) {
    const double f = context.femaleness;
    const double c = context.childness;
    std::vector<Phone> items;
    if (context.previous) {
        items = syllable_tail(*context.previous, f, c, context.glide_seconds);
    }
    auto onset = consonant_items(syllable.onset, f, c);
    items.insert(items.end(), onset.begin(), onset.end());
    const auto parts = diphthong_parts(syllable.nucleus.symbol);
    // Only the first part of a diphthong is held: "aɪ" holds "a", and syllable_tail supplies the
    // "ɪ" later.
    const std::string held = parts && parts->size() == 2 ? std::string((*parts)[0]) : syllable.nucleus.symbol;
    items.push_back(vowel_item(held, kHeldNucleusSeconds, syllable.nucleus));

    auto segments = plan_segments(items, PlanSettings{f, c, kPlanStartOffset, true}, write_gesture);
    for (auto& segment : segments) {
        segment.layer = context.layer;
    }
    return segments;
}

std::vector<Segment> plan_reference_syllable(const LyricSyllable& syllable, double femaleness,
                                             double childness, ConsonantGestureWriter write_gesture) {
    const auto items = syllable_tail(syllable, femaleness, childness);
    // Without this return the planner would still produce a breath segment for an empty list.
    if (items.empty()) {
        return {};
    }
    return plan_segments(items, PlanSettings{femaleness, childness, kPlanStartOffset, false}, write_gesture);
}

} // namespace velodrae::phonetics
